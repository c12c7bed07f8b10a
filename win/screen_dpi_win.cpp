/*
 * Reads a device's vertical dots per inch, and the screen's, falling back to 96 when no screen DC
 * is had.
 */
#include "win/screen_dpi_win.h"

#include "win/gdi_handles_win.h"

namespace tarnvault {

int DeviceDpi(HDC dc) { return ::GetDeviceCaps(dc, LOGPIXELSY); }

int ScreenDpi() {
  const WindowDC screen(nullptr);
  return screen ? DeviceDpi(screen.get()) : 96;
}

}  // namespace tarnvault
