// Presenting the back buffer to the window with the GDI calls of the Win32
// layer, and the platform settings that belong to it (AMBER_FRAMES,
// AMBER_CAPTURE).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "core/image_file.h"
#include "device9.h"

namespace amber::d3d9 {

namespace {

// Live devices, so that a capture is written even when the program exits
// without releasing its device.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::set<Device*>& registry() {
  static std::set<Device*> devices;
  return devices;
}

void write_all_captures() {
  std::lock_guard<std::mutex> lock(registry_mutex());
  for (Device* d : registry()) d->write_capture();
}

}  // namespace

void register_device(Device* device) {
  // The registry must be made before the exit hook, so that it is destroyed after it.
  static const bool hooked = [] {
    registry_mutex();
    registry();
    return std::atexit(write_all_captures) == 0;
  }();
  (void)hooked;
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry().insert(device);
}

void unregister_device(Device* device) {
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry().erase(device);
}

void Device::write_capture() {
  if (capture_path_.empty() || capture_written_ || last_frame_.empty()) return;
  capture_written_ = true;
  if (!core::write_picture(capture_path_, last_frame_.data(), last_width_, last_height_))
    std::fprintf(stderr, "amber: could not write the captured frame to %s\n", capture_path_.c_str());
}

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*) {
  return present(source, dest, window);
}

HRESULT Device::present(const RECT* source_rect, const RECT* dest_rect, HWND override_window) {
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

  const HWND hwnd = override_window ? override_window : window();
  if (hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT dst = dest_rect ? *dest_rect : client;
    if (dst.right > dst.left && dst.bottom > dst.top) {
      BITMAPINFO bmi{};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = row_pixels;
      bmi.bmiHeader.biHeight = -bb.height;  // top-down
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      bmi.bmiHeader.biCompression = BI_RGB;
      if (HDC dc = GetDC(hwnd)) {
        const int sw = src.right - src.left, sh = src.bottom - src.top;
        const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
        if (sw == dw && sh == dh)
          SetDIBitsToDevice(dc, dst.left, dst.top, sw, sh, src.left, src.top, 0, bb.height, pixels, &bmi,
                            DIB_RGB_COLORS);
        else
          StretchDIBits(dc, dst.left, dst.top, dw, dh, src.left, src.top, sw, sh, pixels, &bmi, DIB_RGB_COLORS,
                        SRCCOPY);
        ReleaseDC(hwnd, dc);
      }
    }
  }

  // Keep the presented frame for AMBER_CAPTURE; without it the copy is left out,
  // and GetFrontBufferData reads the back buffer, which holds the same frame.
  if (!capture_path_.empty()) {
    last_width_ = bb.width;
    last_height_ = bb.height;
    last_frame_.resize(static_cast<size_t>(bb.width) * bb.height);
    for (int y = 0; y < bb.height; ++y)
      std::memcpy(&last_frame_[static_cast<size_t>(y) * bb.width], pixels + static_cast<size_t>(y) * row_pixels,
                  static_cast<size_t>(bb.width) * 4);
  }

  ++frames_presented_;
  if (close_after_ && !close_posted_ && frames_presented_ >= close_after_) {
    // As a person closing the window would.
    close_posted_ = true;
    PostMessageA(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return D3D_OK;
}

}  // namespace amber::d3d9
