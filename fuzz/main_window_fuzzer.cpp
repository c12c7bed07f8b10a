// Feeds arbitrary bytes to the main program's readers of outside input that
// need no window: the window-position file (a file in the user's temporary
// folder anybody may write), the copy-data record a forwarder sends (any
// program on the desktop may send one), and message formatting with hostile
// file names (a name from a container or a drop goes into many messages).
//
// Input: the first byte chooses the reader; the rest is its input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/drop_rules.h"
#include "app/window_position.h"
#include "ui/message_table.h"

namespace {

using namespace tarnvault;

void Check(bool condition) {
  if (!condition) std::abort();
}

int TakeInt(const std::uint8_t*& data, std::size_t& size) {
  std::int32_t value = 0;
  const std::size_t n = std::min(size, sizeof value);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

void FuzzPositionFile(const std::uint8_t* data, std::size_t size) {
  // Screen, window and one monitor from the input; the file is what is left.
  const ScreenSize screen{TakeInt(data, size) & 0xFFFF, TakeInt(data, size) & 0xFFFF};
  const ScreenSize window{TakeInt(data, size) & 0x0FFF, TakeInt(data, size) & 0x0FFF};
  const ScreenRect monitor{0, 0, screen.width, screen.height};
  const auto place = DecodeWindowPosition(std::span<const std::uint8_t>(data, size), screen, window,
                                          {&monitor, 1});
  if (!place) return;
  // A window placed from the file can be reached: it overlaps the monitor.
  Check(place->x <= monitor.right && place->x + window.width >= monitor.left);
  Check(place->y <= monitor.bottom && place->y + window.height >= monitor.top);
}

void FuzzForwardedRecord(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint64_t code = (data[0] & 1) != 0 ? kForwardPathCode : data[0];
  ++data;
  --size;
  // A copy of exactly `size` bytes, so that a read past them is caught.
  std::vector<std::uint8_t> record(data, data + size);
  const auto path =
      ReadForwardedPath(code, record.empty() ? nullptr : record.data(), record.size());
  if (!path) return;
  Check(code == kForwardPathCode);
  Check(path->size() * 2 + 2 <= record.size());
  Check(path->find(u'\0') == std::u16string::npos);
  for (std::size_t i = 0; i < path->size(); ++i) {
    const auto unit = static_cast<char16_t>(record[2 * i] | (record[2 * i + 1] << 8));
    Check((*path)[i] == unit);
  }
}

void FuzzMessages(const std::uint8_t* data, std::size_t size) {
  std::u16string name;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  // Inserted text is never scanned again: "%s" shows the name as it is.
  Check(FormatMessageText(u"%s", {name}) == name);
  for (int language = 0; language < 3; ++language) {
    MessageTable table;
    table.SetLanguage(language);
    for (MessageId id = 0; id < table.size(); ++id) {
      const auto text = table.Find(id);
      if (!text) continue;
      const std::u16string shown =
          FormatMessageText(*text, {name, static_cast<std::int64_t>(size), name});
      if (text->find(u"%s") != std::u16string_view::npos) {
        Check(shown.find(name) != std::u16string::npos);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t which = data[0] % 3;
  ++data;
  --size;
  switch (which) {
    case 0:
      FuzzPositionFile(data, size);
      break;
    case 1:
      FuzzForwardedRecord(data, size);
      break;
    default:
      FuzzMessages(data, size);
      break;
  }
  return 0;
}
