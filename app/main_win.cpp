// tarnvault.exe: the main program.
#include <windows.h>

#include "app/app_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Nothing may unwind out of the program's entry point.
  try {
    tarnvault::CTarnEApp app(instance);
    return app.Run();
  } catch (...) {
    return tarnvault::kExitStatus;
  }
}
