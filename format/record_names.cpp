#include "format/record_names.h"

#include <array>

#include "format/container.h"
#include "format/text.h"

namespace tarnvault {
namespace {

bool IsReservedDeviceName(std::u16string_view name) {
  // Windows resolves a device name with any extension ("con.txt") and with
  // trailing spaces before the dot to the device itself.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  static constexpr std::array<std::u16string_view, 6> kPlain = {u"CON", u"PRN",    u"AUX",
                                                                u"NUL", u"CONIN$", u"CONOUT$"};
  for (auto device : kPlain) {
    if (EqualsNoCase(base, device)) return true;
  }
  if (base.size() == 4 && (EqualsNoCase(base.substr(0, 3), u"COM") ||
                           EqualsNoCase(base.substr(0, 3), u"LPT"))) {
    const char16_t digit = base[3];
    // COM0/LPT0 are reserved on current Windows too, as are the superscript
    // digits 1, 2 and 3.
    return (digit >= u'0' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
           digit == u'\u00B3';
  }
  return false;
}

}  // namespace

bool IsSafeRecordName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F || c == u'\\' || c == u'/' || c == u':') return false;
  }
  if (name.back() == u'.' || name.back() == u' ') return false;
  return !IsReservedDeviceName(name);
}

}  // namespace tarnvault
