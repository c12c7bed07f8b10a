// The portable name comparison against the system's own: every UTF-16 unit
// paired with its upper-case form must compare as Windows compares file
// names, and no unit may be joined with a form Windows keeps apart.
#include <windows.h>

#include <gtest/gtest.h>

#include "format/record_names.h"

namespace tarnvault {
namespace {

using UpcaseFunction = WCHAR(WINAPI*)(WCHAR);

TEST(WindowsNameCase, EveryUnitUpcasesAsTheSystemDoes) {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  ASSERT_NE(ntdll, nullptr);
  // FARPROC stands for any function type; the detour through void* says
  // so without a cast between function types.
  const auto upcase = reinterpret_cast<UpcaseFunction>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlUpcaseUnicodeChar")));
  ASSERT_NE(upcase, nullptr);
  int differences = 0;
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const auto c = static_cast<char16_t>(unit);
    const auto system_upper = static_cast<char16_t>(upcase(static_cast<WCHAR>(unit)));
    if (WindowsUpcase(c) != system_upper && ++differences <= 10) {
      ADD_FAILURE() << std::hex << "unit " << unit << ": ours "
                    << static_cast<unsigned>(WindowsUpcase(c)) << ", the system's "
                    << static_cast<unsigned>(system_upper);
    }
    // The file-name comparison itself agrees with the mapping.
    const WCHAR a = static_cast<WCHAR>(unit);
    const WCHAR b = static_cast<WCHAR>(WindowsUpcase(c));
    EXPECT_EQ(::CompareStringOrdinal(&a, 1, &b, 1, TRUE), CSTR_EQUAL) << std::hex << unit;
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace tarnvault
