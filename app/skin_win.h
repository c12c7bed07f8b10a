// The Windows half of the skin (skin.h): the frame bitmaps as the screen
// shows them and the window shape cut from them.
//
// Windows only.
#pragma once

#include <windows.h>

#include "app/window_position.h"
#include "win/gdi_handles_win.h"

namespace tarnvault {

// The width and height of `bitmap`; zero for a null or unreadable one.
ScreenSize BitmapSize(HBITMAP bitmap);

// Skin bitmap `id` of `resources`, grown with the screen's DPI above 96
// (each pixel repeated, never blended). Null when the bitmap is missing.
Bitmap LoadSkinBitmap(HINSTANCE resources, int id);

// The window shape for `bitmap` of `size`: the union of its runs of
// non-white pixels. The caller owns the region (SetWindowRgn takes it
// over). Null when the pixels cannot be read or the size is empty.
HRGN RegionOfBitmap(HBITMAP bitmap, ScreenSize size);

}  // namespace tarnvault
