// The program's arguments as the system splits its command line, the way
// the C runtime's argv would have them.
//
// Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string_view>

#include "win/handles_win.h"

namespace tarnvault {

class CommandLineArguments {
 public:
  CommandLineArguments() : argv_(::CommandLineToArgvW(::GetCommandLineW(), &count_)) {}

  // The program's own name counts as the first; 0 when the command line
  // could not be split.
  int count() const { return argv_.valid() ? count_ : 0; }
  // The argument vector, null when the command line could not be split.
  wchar_t** data() const { return argv_.get(); }
  // `index` below count().
  std::wstring_view at(int index) const { return argv_.get()[index]; }

 private:
  int count_ = 0;
  LocalMemory<wchar_t*> argv_;
};

}  // namespace tarnvault
