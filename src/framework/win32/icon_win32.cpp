/*
 * Copies an RGBA image into a 32-bit bitmap in the byte order its header declares, then builds an
 * icon from it that outlives the temporary bitmaps.
 */
#include "framework/win32/icon_win32.h"

#include <cstring>

namespace quillo::framework::win32 {

HICON make_icon(const context::WindowIcon& icon) {
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  // A 16 by 16 icon has 256 pixels and needs 1024 bytes; extra bytes are ignored. This check keeps
  // the copy loop inside rgba.
  if (!pixels || icon.rgba.size() < pixels * 4) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // rows from the top
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  // Rows of 32-bit pixels need no padding, so one index runs through the whole image. The bitmap
  // owns this memory, which goes with DeleteObject.
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {  // RGBA to BGRA
    out[i * 4 + 0] = icon.rgba[i * 4 + 2];
    out[i * 4 + 1] = icon.rgba[i * 4 + 1];
    out[i * 4 + 2] = icon.rgba[i * 4 + 0];
    out[i * 4 + 3] = icon.rgba[i * 4 + 3];
  }
  // The alpha channel decides; the mask is only there because an icon must have one.
  HBITMAP mask = ::CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeds.
  HICON made = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(color);
  return made;
}

}  // namespace quillo::framework::win32
