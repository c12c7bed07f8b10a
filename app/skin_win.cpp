#include "app/skin_win.h"

#include <cstdint>
#include <vector>

#include "app/skin.h"
#include "win/screen_dpi_win.h"

namespace tarnvault {

ScreenSize BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof info, &info) == 0) return {};
  return ScreenSize{info.bmWidth, info.bmHeight};
}

// A skin frame as the screen shows it. The pictures are drawn for 96 DPI; on
// a denser screen they grow with it, as the dialogs' pictures do, or the box
// would shrink beside every other window. Each pixel is repeated rather
// than blended, so a pixel is white exactly where the drawn one is and the
// outline stays the picture's own.
Bitmap LoadSkinBitmap(HINSTANCE resources, int id) {
  Bitmap drawn(static_cast<HBITMAP>(
      ::LoadImageW(resources, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
  const WindowDC screen(nullptr);
  const int dpi = screen ? DeviceDpi(screen.get()) : 96;
  if (!drawn || dpi <= 96) return drawn;
  const ScreenSize size = BitmapSize(drawn.get());
  const int width = ::MulDiv(size.width, dpi, 96);
  const int height = ::MulDiv(size.height, dpi, 96);
  Bitmap grown(::CreateCompatibleBitmap(screen.get(), width, height));
  if (!grown) return drawn;
  {
    MemoryDC from(screen.get());
    MemoryDC to(screen.get());
    SelectedObject from_bitmap(from.get(), drawn.get());
    SelectedObject to_bitmap(to.get(), grown.get());
    ::SetStretchBltMode(to.get(), COLORONCOLOR);
    ::StretchBlt(to.get(), 0, 0, width, height, from.get(), 0, 0, size.width, size.height, SRCCOPY);
  }
  return grown;
}

// The window's shape: the union of the one-pixel-high rectangles of the
// bitmap's runs of non-white pixels. Null when the pixels cannot be read.
HRGN RegionOfBitmap(HBITMAP bitmap, ScreenSize size) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = size.width;
  format.bmiHeader.biHeight = -size.height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) *
                                    static_cast<std::size_t>(size.height));
  {
    WindowDC screen(nullptr);
    if (::GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(size.height), pixels.data(), &format,
                    DIB_RGB_COLORS) == 0) {
      return nullptr;
    }
  }
  const std::vector<PixelRun> runs = NonWhiteRuns(pixels, size.width, size.height);
  // One region from all rectangles at once: combining them one by one
  // costs a region operation per run.
  std::vector<unsigned char> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
  auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
  if (header == nullptr) return nullptr;
  header->dwSize = sizeof(RGNDATAHEADER);
  header->iType = RDH_RECTANGLES;
  header->nCount = static_cast<DWORD>(runs.size());
  header->rcBound = RECT{0, 0, size.width, size.height};
  auto* rects = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    rects[i] = RECT{runs[i].x_begin, runs[i].y, runs[i].x_end, runs[i].y + 1};
  }
  return ::ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()),
                           reinterpret_cast<const RGNDATA*>(data.data()));
}

}  // namespace tarnvault
