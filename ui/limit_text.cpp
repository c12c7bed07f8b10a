#include "ui/limit_text.h"

#include <algorithm>

namespace tarnvault {
namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The selection inside the text, ordered: an edit may report the anchor
// after the caret, and a caller may hand positions past the end.
struct Span {
  std::size_t start;
  std::size_t end;
};

Span ClampedSelection(const EditState& state) noexcept {
  const std::size_t size = state.text.size();
  std::size_t start = std::min(state.selection_start, size);
  std::size_t end = std::min(state.selection_end, size);
  if (start > end) std::swap(start, end);
  return {start, end};
}

}  // namespace

bool IsEditCommandCharacter(char16_t ch) noexcept { return ch < 0x20 || ch == 0x7F; }

std::size_t RoomForInsertion(const EditState& state, std::size_t limit,
                             const AnsiByteLength& byte_length) {
  const Span selection = ClampedSelection(state);
  // Measured piecewise rather than as total minus selection: the text may
  // have been set by the program beyond the limit, and the difference of two
  // measurements must not wrap.
  const std::size_t kept = byte_length(state.text.substr(0, selection.start)) +
                           byte_length(state.text.substr(selection.end));
  return kept >= limit ? 0 : limit - kept;
}

bool MayTypeCharacter(char16_t ch, const EditState& state, std::size_t limit,
                      const AnsiByteLength& byte_length) {
  if (IsEditCommandCharacter(ch)) return true;
  const std::size_t room = RoomForInsertion(state, limit, byte_length);
  if (room == 0) return false;
  return byte_length(std::u16string_view(&ch, 1)) <= room;
}

std::size_t FittingPrefixLength(std::u16string_view text, std::size_t room,
                                const AnsiByteLength& byte_length) {
  std::size_t used = 0;
  std::size_t position = 0;
  // Every character needs at least one byte, so this loop ends after at most
  // `room` + 1 characters however long the text is (the clipboard may hold
  // megabytes).
  while (position < text.size()) {
    std::size_t units = 1;
    if (IsHighSurrogate(text[position]) && position + 1 < text.size() &&
        IsLowSurrogate(text[position + 1])) {
      units = 2;
    }
    const std::size_t bytes = byte_length(text.substr(position, units));
    if (bytes > room - used) break;
    used += bytes;
    position += units;
  }
  return position;
}

std::optional<PasteOutcome> ComposePaste(const EditState& state, std::u16string_view clipboard,
                                         std::size_t limit, const AnsiByteLength& byte_length) {
  const std::size_t room = RoomForInsertion(state, limit, byte_length);
  if (room == 0) return std::nullopt;
  const Span selection = ClampedSelection(state);
  const std::size_t inserted = FittingPrefixLength(clipboard, room, byte_length);

  PasteOutcome outcome;
  outcome.text.reserve(state.text.size() - (selection.end - selection.start) + inserted);
  outcome.text.append(state.text.substr(0, selection.start));
  outcome.text.append(clipboard.substr(0, inserted));
  outcome.text.append(state.text.substr(selection.end));
  outcome.caret = selection.start + inserted;
  return outcome;
}

}  // namespace tarnvault
