// Presenting the back buffer to the window with the GDI calls of the Win32
// layer.  The host's overlay is drawn on a copy given to the window, never on
// the back buffer, so the program's picture stays its own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "amber/host.h"
#include "device9.h"

namespace amber::d3d9 {

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*) {
  return present(source, dest, window);
}

HRESULT Device::present(const RECT* source_rect, const RECT* dest_rect, HWND override_window) {
  settle_clear();
  const core::Image& bb = back_buffer_->image();
  RECT src = source_rect ? *source_rect : RECT{0, 0, bb.width, bb.height};
  if (src.left < 0 || src.top < 0 || src.right > bb.width || src.bottom > bb.height || src.left >= src.right ||
      src.top >= src.bottom)
    return D3DERR_INVALIDCALL;

  // The frame as 32-bit pixels: the back buffer itself when it already is.
  const uint32_t* pixels;
  int row_pixels;
  if (bb.bytes_per_texel == 4 && (bb.format == core::Format::x8r8g8b8 || bb.format == core::Format::a8r8g8b8)) {
    pixels = reinterpret_cast<const uint32_t*>(bb.data());
    row_pixels = bb.pitch / 4;
  } else {
    present_scratch_.resize(static_cast<size_t>(bb.width) * bb.height);
    for (int y = 0; y < bb.height; ++y)
      for (int x = 0; x < bb.width; ++x) {
        float c[4];
        core::decode_texel(bb.format, bb.row(y) + static_cast<size_t>(x) * bb.bytes_per_texel, c);
        uint8_t out[4];
        core::encode_texel(core::Format::x8r8g8b8, c, out);
        std::memcpy(&present_scratch_[static_cast<size_t>(y) * bb.width + x], out, 4);
      }
    pixels = present_scratch_.data();
    row_pixels = bb.width;
  }

  host::frame_presented();
  const HWND hwnd = override_window ? override_window : window();
  RECT dst{};
  if (hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    dst = dest_rect ? *dest_rect : client;
  }
  const int sw = src.right - src.left, sh = src.bottom - src.top;
  const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  const bool stretched = sw != dw || sh != dh;

  // The host's overlay is drawn on the way as the blit copies the frame's
  // rows to the window (rows without it go straight from the frame).  A
  // stretched blit, or a capture of the window's image, takes a whole copy
  // with the overlay drawn on it instead.
  const bool overlay = host::overlay_wanted();
  const bool whole_copy = overlay && (stretched || (capture_hud_ && !capture_path_.empty()));
  if (whole_copy) {
    overlay_scratch_.resize(static_cast<size_t>(row_pixels) * bb.height);  // the frame's pitch
    for (int y = 0; y < bb.height; ++y)
      std::memcpy(&overlay_scratch_[static_cast<size_t>(y) * row_pixels], pixels + static_cast<size_t>(y) * row_pixels,
                  static_cast<size_t>(bb.width) * 4);
    host::draw_overlay(overlay_scratch_.data(), overlay_scratch_.data(), bb.width, bb.height, row_pixels);
  }
  const uint32_t* shown = whole_copy ? overlay_scratch_.data() : pixels;

  if (hwnd && dw > 0 && dh > 0) {
    // The window's copy is split over the drawing threads, which wait for work
    // meanwhile: four bands a thread, so that the ones who finish first take
    // small pieces of the others' shares rather than a whole one.
    const int threads = renderer_->threads();
    host::RowWorkers workers([this, threads](int rows, const host::RowJob& job) {
      const int bands = std::min(rows / 4, 4 * threads);
      if (threads == 1 || bands <= 1) return job(0, rows);
      renderer_->run(bands, [&](int, int i) { job(rows * i / bands, rows * (i + 1) / bands); });
    });
    std::optional<host::OverlayOnBlits> on_the_way;
    if (overlay && !whole_copy) on_the_way.emplace(bb.width, bb.height);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = row_pixels;
    bmi.bmiHeader.biHeight = -bb.height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    if (HDC dc = GetDC(hwnd)) {
      if (stretched)
        StretchDIBits(dc, dst.left, dst.top, dw, dh, src.left, src.top, sw, sh, shown, &bmi, DIB_RGB_COLORS, SRCCOPY);
      else
        SetDIBitsToDevice(dc, dst.left, dst.top, sw, sh, src.left, src.top, 0, bb.height, shown, &bmi, DIB_RGB_COLORS);
      ReleaseDC(hwnd, dc);
    }
  }

  host::keep_frame(capture_path_, capture_hud_, pixels, whole_copy ? overlay_scratch_.data() : pixels, bb.width,
                   bb.height, row_pixels);
  ++frames_presented_;
  if (close_after_ && !close_posted_ && frames_presented_ >= close_after_) {
    // As a person closing the window would.
    close_posted_ = true;
    PostMessageA(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return D3D_OK;
}

}  // namespace amber::d3d9
