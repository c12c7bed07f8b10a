// Feeds arbitrary command lines to the two programs' parsers, the forwarder's
// path step and Marksetter's command line, and arbitrary values to the
// registration layout. Fails when a result breaks what the programs rely on:
// a forwarded buffer without its NUL or with anything after it, a path that
// was not in the command line, a parsed command with the wrong number of
// items, a registry key or value past its buffer.
//
// Input: UTF-16LE units. The first unit chooses which parser gets the rest.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "forwarder/forward_path.h"
#include "registration/marksetter_command.h"
#include "registration/registration_layout.h"

namespace {

using namespace tarnvault;

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzForwarder(std::u16string_view line) {
  const std::optional<ForwardPathBuffer> buffer = ForwardedPath(line);
  if (!buffer) {
    // Refused only when the text is longer than the buffer can carry.
    Check(line.size() > kForwardPathUnits - 1);
    return;
  }
  const auto nul = std::find(buffer->begin(), buffer->end(), u'\0');
  Check(nul != buffer->end());
  Check(std::all_of(nul, buffer->end(), [](char16_t c) { return c == 0; }));
  const std::u16string_view path(buffer->data(), static_cast<std::size_t>(nul - buffer->begin()));
  Check(line.find(path) != std::u16string_view::npos);
}

void FuzzMarksetter(std::u16string_view line) {
  const std::vector<std::u16string> items = registration::SplitCommandLine(line);
  Check(!items.empty());
  for (const std::u16string& item : items) Check(item.find(u'\0') == std::u16string::npos);
  const auto command = registration::ParseMarksetterCommandLine(line);
  if (!command) return;
  Check(items.size() == 7);
  Check(items[1] == (command->action == registration::MarksetterAction::kInstall ? u"I" : u"D"));
  Check(items[2] == command->path && items[5] == command->description);
}

void FuzzLayout(std::u16string_view text) {
  // Four fields separated by U+0001, in the low bytes of the units.
  std::string fields[4];
  std::size_t field = 0;
  for (char16_t unit : text) {
    if (unit == 1 && field < 3) {
      ++field;
    } else {
      fields[field].push_back(static_cast<char>(unit & 0xFF));
    }
  }
  const int icon_index = static_cast<int>(text.size() * 7919 % 2000003) - 1000001;
  const auto values =
      registration::BuildRegistration(fields[0], fields[1], fields[2], fields[3], icon_index);
  if (!values) return;
  for (const registration::DefaultValue& value : *values) {
    Check(value.key.size() < registration::kKeyPathBytes);
    Check(value.text.size() < registration::kValueBytes);
    Check(value.key.rfind(registration::kClassesRoot, 0) == 0);
  }
  Check(registration::BuildRemovalKeys(fields[1], fields[2]).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::u16string text;
  for (std::size_t at = 2; at + 1 < size; at += 2) {
    text.push_back(static_cast<char16_t>(data[at] | (data[at + 1] << 8)));
  }
  switch (data[0] % 3) {
    case 0:
      FuzzForwarder(text);
      break;
    case 1:
      FuzzMarksetter(text);
      break;
    default:
      FuzzLayout(text);
      break;
  }
  return 0;
}
