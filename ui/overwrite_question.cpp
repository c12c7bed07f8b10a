#include "ui/overwrite_question.h"

#include <algorithm>

namespace tarnvault {
namespace {

constexpr std::u16string_view kEllipsis = u"...";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::u16string ShortenNameForQuestion(std::u16string_view name, std::size_t capacity) {
  capacity = std::max(capacity, kMinimumNameCapacity);
  if (name.size() <= capacity) return std::u16string(name);
  // The tail is never the shorter half, so an extension of up to half the
  // kept units stays whole.
  const std::size_t keep = capacity - kEllipsis.size();
  std::size_t head = keep / 2;
  std::size_t tail = keep - head;
  if (IsHighSurrogate(name[head - 1])) --head;
  if (IsLowSurrogate(name[name.size() - tail])) --tail;
  std::u16string shown(name.substr(0, head));
  shown.append(kEllipsis);
  shown.append(name.substr(name.size() - tail));
  return shown;
}

std::u16string ShortenNameToFit(std::u16string_view name,
                                const std::function<bool(std::u16string_view)>& fits) {
  if (fits(name) || name.size() <= kMinimumNameCapacity) return std::u16string(name);
  // A shorter name never needs more room, so the longest form that fits is
  // found by halving the range of capacities.
  std::size_t fitting = kMinimumNameCapacity;  // assumed; the fallback
  std::size_t low = kMinimumNameCapacity;
  std::size_t high = name.size() - 1;
  while (low <= high) {
    const std::size_t middle = low + (high - low) / 2;
    if (fits(ShortenNameForQuestion(name, middle))) {
      fitting = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return ShortenNameForQuestion(name, fitting);
}

}  // namespace tarnvault
