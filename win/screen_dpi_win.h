// How many dots an inch takes, for pictures drawn for 96 and for fonts
// given in points. The vertical count: the one fonts are measured with.
//
// Windows only.
#pragma once

#include <windows.h>

namespace tarnvault {

// The dots per inch of the device `dc` draws on.
int DeviceDpi(HDC dc);

// The dots per inch of the screen; 96, the size the pictures are drawn
// for, when the screen's DC cannot be had.
int ScreenDpi();

}  // namespace tarnvault
