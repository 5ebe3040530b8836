// GDI: device contexts of the client area, stock objects, and bitmap blits
// straight into the SDL window surface, row by row, with no per-pixel calls.
#include "amber/host.h"
#include "caption_font.h"
#include "frame_geometry.h"
#include "state.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>

namespace amber::win32 {

namespace {

// ------------------------------------------------------------ device contexts

struct DeviceContext {
  HWND hwnd = nullptr;  // null: the screen
};

constexpr size_t kMaxDcs = 10000;

std::mutex g_dcLock;
std::unordered_map<uintptr_t, DeviceContext> g_dcs;
uintptr_t g_nextDc = 0x20010;

bool DcWindow(HDC hdc, HWND* hwnd) {
  std::lock_guard guard(g_dcLock);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end()) return false;
  *hwnd = it->second.hwnd;
  return true;
}

// ------------------------------------------------------------ stock objects

struct StockObject {
  int index;
};
StockObject g_stock[20] = {{0},  {1},  {2},  {3},  {4},  {5},  {6},  {7},  {8},  {9},
                           {10}, {11}, {12}, {13}, {14}, {15}, {16}, {17}, {18}, {19}};

// System colours as 0xRRGGBB, for brushes given as COLOR_* + 1.
const uint32_t kSystemColours[31] = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
                                     0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
                                     0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
                                     0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

bool BrushColour(HBRUSH brush, uint32_t* rgb) {
  auto* object = reinterpret_cast<StockObject*>(brush);
  if (object >= g_stock && object < g_stock + 20) {
    switch (object->index) {
      case WHITE_BRUSH: *rgb = 0xFFFFFF; return true;
      case LTGRAY_BRUSH: *rgb = 0xC0C0C0; return true;
      case GRAY_BRUSH: *rgb = 0x808080; return true;
      case DKGRAY_BRUSH: *rgb = 0x404040; return true;
      case BLACK_BRUSH: *rgb = 0x000000; return true;
      case 18: *rgb = 0xFFFFFF; return true;  // DC_BRUSH
      default: return false;                  // NULL_BRUSH, pens, fonts
    }
  }
  uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= 31) {
    *rgb = kSystemColours[value - 1];
    return true;
  }
  return false;
}

// ------------------------------------------------------------ drawing targets

// Where a DC draws: the SDL window surface, the client origin inside it, and
// the client rectangle (outer coordinates) that clips everything.
struct Canvas {
  SDL_Window* sdl = nullptr;
  SDL_Surface* surface = nullptr;
  int originX = 0, originY = 0;
  int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
};

bool DirectFormat(const SDL_Surface* s) {
  return s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

bool CanvasForWindow(HWND hwnd, bool clientOnly, Canvas* canvas) {
  SDL_Window* sdl = nullptr;
  RECT client{};
  POINT offset{};
  {
    std::lock_guard guard(GlobalState().lock);
    auto window = FindWindowLocked(hwnd);
    if (!window || !window->sdl) return false;
    sdl = window->sdl;
    client = ClientRectOf(*window);
    offset = SurfaceClientOffset(*window);
  }
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (!surface || surface->format->BytesPerPixel != 4) return false;
  canvas->sdl = sdl;
  canvas->surface = surface;
  if (clientOnly) {
    canvas->originX = offset.x;
    canvas->originY = offset.y;
    canvas->clipX0 = std::max(0, offset.x);
    canvas->clipY0 = std::max(0, offset.y);
    canvas->clipX1 = std::min(surface->w, offset.x + client.right);
    canvas->clipY1 = std::min(surface->h, offset.y + client.bottom);
  } else {
    canvas->clipX1 = surface->w;
    canvas->clipY1 = surface->h;
  }
  return canvas->clipX0 < canvas->clipX1 && canvas->clipY0 < canvas->clipY1;
}

bool CanvasForDc(HDC hdc, Canvas* canvas) {
  HWND hwnd = nullptr;
  if (!DcWindow(hdc, &hwnd) || hwnd == nullptr) return false;
  return CanvasForWindow(hwnd, true, canvas);
}

uint32_t* SurfaceRow(const Canvas& c, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(c.surface->pixels) +
                                     static_cast<ptrdiff_t>(y) * c.surface->pitch);
}

uint32_t SurfacePixel(const Canvas& c, uint32_t rgb) {
  return SDL_MapRGB(c.surface->format, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Fills a rectangle given in canvas-origin coordinates, clipped.
void Fill(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t rgb) {
  x0 = std::max(x0 + c.originX, c.clipX0);
  y0 = std::max(y0 + c.originY, c.clipY0);
  x1 = std::min(x1 + c.originX, c.clipX1);
  y1 = std::min(y1 + c.originY, c.clipY1);
  if (x0 >= x1 || y0 >= y1) return;
  if (SDL_MUSTLOCK(c.surface)) SDL_LockSurface(c.surface);
  uint32_t pixel = SurfacePixel(c, rgb);
  for (int y = y0; y < y1; ++y) std::fill(SurfaceRow(c, y) + x0, SurfaceRow(c, y) + x1, pixel);
  if (SDL_MUSTLOCK(c.surface)) SDL_UnlockSurface(c.surface);
}

void Present(const Canvas& c, int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, c.clipX0);
  y0 = std::max(y0, c.clipY0);
  x1 = std::min(x1, c.clipX1);
  y1 = std::min(y1, c.clipY1);
  if (x0 >= x1 || y0 >= y1) return;
  PresentSurfaceRect(c.sdl, x0, y0, x1 - x0, y1 - y0);
}

// ------------------------------------------------------------ DIB reading

struct Dib {
  int width = 0;
  int height = 0;  // rows, positive
  bool topDown = false;
  int bitCount = 0;
  size_t stride = 0;
  bool direct32 = false;  // 32-bit with the X8R8G8B8 layout
  uint32_t masks[3] = {0, 0, 0};
  int shifts[3] = {0, 0, 0};
  int widths[3] = {0, 0, 0};
  uint32_t palette[256] = {};
};

void MaskShape(uint32_t mask, int* shift, int* width) {
  *shift = 0;
  *width = 0;
  if (!mask) return;
  while (!(mask & 1)) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++*width;
  }
}

// Reads the header of a packed bitmap; false for what GDI would reject.
bool ReadDib(const BITMAPINFO* info, UINT usage, Dib* dib) {
  if (!info || usage != DIB_RGB_COLORS) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
  // Keeps every size computation far from overflow.
  if (h.biWidth > 65536 || h.biHeight > 65536 || h.biHeight < -65536) return false;
  dib->width = h.biWidth;
  dib->topDown = h.biHeight < 0;
  dib->height = dib->topDown ? -h.biHeight : h.biHeight;
  dib->bitCount = h.biBitCount;
  const uint8_t* afterHeader = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
      if (h.biCompression != BI_RGB) return false;
      uint32_t count = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
      count = std::min<uint32_t>(count, 1u << h.biBitCount);
      const RGBQUAD* colours = reinterpret_cast<const RGBQUAD*>(afterHeader);
      for (uint32_t i = 0; i < count; ++i)
        dib->palette[i] =
            (uint32_t{colours[i].rgbRed} << 16) | (uint32_t{colours[i].rgbGreen} << 8) | colours[i].rgbBlue;
      break;
    }
    case 16:
    case 32: {
      if (h.biCompression == BI_RGB) {
        if (h.biBitCount == 16) {
          dib->masks[0] = 0x7C00, dib->masks[1] = 0x03E0, dib->masks[2] = 0x001F;
        } else {
          dib->masks[0] = 0xFF0000, dib->masks[1] = 0x00FF00, dib->masks[2] = 0x0000FF;
        }
      } else if (h.biCompression == BI_BITFIELDS) {
        // The masks follow a 40-byte header, or sit at the same place inside a V4/V5 header.
        const uint8_t* masks = reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
        std::memcpy(dib->masks, masks, sizeof(dib->masks));
      } else {
        return false;
      }
      for (int i = 0; i < 3; ++i) {
        MaskShape(dib->masks[i], &dib->shifts[i], &dib->widths[i]);
        if (dib->widths[i] == 0) return false;
      }
      dib->direct32 =
          h.biBitCount == 32 && dib->masks[0] == 0xFF0000 && dib->masks[1] == 0x00FF00 && dib->masks[2] == 0x0000FF;
      break;
    }
    case 24:
      if (h.biCompression != BI_RGB) return false;
      break;
    default: return false;
  }
  dib->stride = ((static_cast<size_t>(dib->width) * static_cast<size_t>(dib->bitCount) + 31) / 32) * 4;
  return true;
}

uint32_t Expand(uint32_t value, int width) {
  // Scales a channel of `width` bits to eight.
  if (width >= 8) return value >> (width - 8);
  uint32_t out = value << (8 - width);
  for (int filled = width; filled < 8; filled += width) out |= out >> width;
  return out & 0xFF;
}

// One whole source row as 0x00RRGGBB.
void ConvertRow(const Dib& dib, const uint8_t* row, uint32_t* out) {
  int w = dib.width;
  switch (dib.bitCount) {
    case 1:
      for (int x = 0; x < w; ++x) out[x] = dib.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int x = 0; x < w; ++x) out[x] = dib.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      break;
    case 8:
      for (int x = 0; x < w; ++x) out[x] = dib.palette[row[x]];
      break;
    case 24:
      for (int x = 0; x < w; ++x)
        out[x] = (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
      break;
    case 16:
    case 32:
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        if (dib.bitCount == 16) {
          uint16_t v16;
          std::memcpy(&v16, row + 2 * x, 2);
          v = v16;
        } else {
          std::memcpy(&v, row + 4 * x, 4);
        }
        uint32_t r = Expand((v & dib.masks[0]) >> dib.shifts[0], dib.widths[0]);
        uint32_t g = Expand((v & dib.masks[1]) >> dib.shifts[1], dib.widths[1]);
        uint32_t b = Expand((v & dib.masks[2]) >> dib.shifts[2], dib.widths[2]);
        out[x] = (r << 16) | (g << 8) | b;
      }
      break;
    default: break;
  }
}

// The rows of the bitmap in memory: `first` is the image row (top-down
// numbering) held by memory row 0, `count` how many rows the memory holds.
struct RowSource {
  const uint8_t* bits;
  int firstBottomUp;  // for bottom-up bitmaps: the line, counted from the bottom, of memory row 0
  int count;
};

const uint8_t* ImageRow(const Dib& dib, const RowSource& src, int topDownRow) {
  if (topDownRow < 0 || topDownRow >= dib.height) return nullptr;
  int memoryRow = dib.topDown ? topDownRow - src.firstBottomUp : (dib.height - 1 - topDownRow) - src.firstBottomUp;
  if (memoryRow < 0 || memoryRow >= src.count) return nullptr;
  return src.bits + static_cast<size_t>(memoryRow) * dib.stride;
}

thread_local std::vector<int32_t> t_columnMap;
thread_local std::vector<uint32_t> t_rowBuffer;
thread_local std::vector<uint32_t> t_convertBuffer;

// Copies the source rectangle (top-down image coordinates; negative sizes
// mirror) onto the destination rectangle (client coordinates), stretching.
// Coordinates are 64-bit so that no caller's value can overflow on the way.
int BlitDib(HDC hdc, int64_t dx, int64_t dy, int64_t dw, int64_t dh, int64_t sx, int64_t sy, int64_t sw, int64_t sh,
            const Dib& dib, const RowSource& src) {
  Canvas canvas;
  if (!CanvasForDc(hdc, &canvas)) return -1;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return 0;
  bool flipX = false, flipY = false;
  if (dw < 0) {
    dx += dw;
    dw = -dw;
    flipX = !flipX;
  }
  if (dh < 0) {
    dy += dh;
    dh = -dh;
    flipY = !flipY;
  }
  if (sw < 0) {
    sx += sw;
    sw = -sw;
    flipX = !flipX;
  }
  if (sh < 0) {
    sy += sh;
    sh = -sh;
    flipY = !flipY;
  }

  // Destination, in surface coordinates, clipped to the client area.
  int64_t x0 = std::max<int64_t>(dx + canvas.originX, canvas.clipX0);
  int64_t y0 = std::max<int64_t>(dy + canvas.originY, canvas.clipY0);
  int64_t x1 = std::min<int64_t>(dx + dw + canvas.originX, canvas.clipX1);
  int64_t y1 = std::min<int64_t>(dy + dh + canvas.originY, canvas.clipY1);
  if (x0 >= x1 || y0 >= y1) return 0;

  // Which source column lands on every destination column: the pixel
  // centre's position, scaled, with -1 where it falls outside the bitmap.
  int columns = static_cast<int>(x1 - x0);
  auto sourceColumn = [&](int i) -> int32_t {
    int64_t u = x0 + i - canvas.originX - dx;
    if (flipX) u = dw - 1 - u;
    int64_t s = sx + (u * 2 + 1) * sw / (dw * 2);
    return (s >= 0 && s < dib.width) ? static_cast<int32_t>(s) : -1;
  };
  // Unstretched and unmirrored, the columns run one by one from the first:
  // when both ends are inside the bitmap, so is every column between.
  bool identityColumns = !flipX && sw == dw;
  int firstColumn = sourceColumn(0);
  bool contiguous = identityColumns && firstColumn >= 0 && sourceColumn(columns - 1) >= 0;
  if (!contiguous) {
    t_columnMap.resize(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) t_columnMap[static_cast<size_t>(i)] = sourceColumn(i);
  }

  // A present drawing the host's overlay on the way: its rows are composed, not copied.
  const amber::host::RowComposer* composer = dib.direct32 ? amber::host::row_composer() : nullptr;

  // Which source row lands on destination row y, as for the columns; -1 outside the bitmap.
  auto sourceRow = [&](int64_t y) -> int {
    int64_t v = y - canvas.originY - dy;
    if (flipY) v = dh - 1 - v;
    int64_t s = sy + (v * 2 + 1) * sh / (dh * 2);
    return (s >= 0 && s < dib.height) ? static_cast<int>(s) : -1;
  };

  if (SDL_MUSTLOCK(canvas.surface)) SDL_LockSurface(canvas.surface);
  bool direct = DirectFormat(canvas.surface);
  if (direct && contiguous && dib.direct32 && (y1 - y0) * columns >= 65536) {
    // Plain row copies: they may be split over the presenting device's threads.
    amber::host::split_rows(static_cast<int>(y1 - y0), [&](int first, int last) {
      for (int64_t y = y0 + first; y < y0 + last; ++y) {
        int s = sourceRow(y);
        if (s < 0) continue;
        const uint8_t* row = ImageRow(dib, src, s);
        if (!row) continue;
        const uint32_t* in = reinterpret_cast<const uint32_t*>(row);
        uint32_t* out = SurfaceRow(canvas, static_cast<int>(y)) + x0;
        if (!composer || !composer->compose(s, in, out, firstColumn, columns))
          std::memcpy(out, in + firstColumn, static_cast<size_t>(columns) * 4);
      }
    });
    if (SDL_MUSTLOCK(canvas.surface)) SDL_UnlockSurface(canvas.surface);
    Present(canvas, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
    return 1;
  }
  t_convertBuffer.resize(static_cast<size_t>(dib.width));
  if (!direct) t_rowBuffer.resize(static_cast<size_t>(columns));
  for (int64_t y = y0; y < y1; ++y) {
    int s = sourceRow(y);
    if (s < 0) continue;
    const uint8_t* row = ImageRow(dib, src, s);
    if (!row) continue;
    const uint32_t* pixels;
    if (composer &&
        composer->compose(s, reinterpret_cast<const uint32_t*>(row), t_convertBuffer.data(), 0, dib.width)) {
      pixels = t_convertBuffer.data();
    } else if (dib.direct32) {
      pixels = reinterpret_cast<const uint32_t*>(row);
    } else {
      ConvertRow(dib, row, t_convertBuffer.data());
      pixels = t_convertBuffer.data();
    }
    uint32_t* out = direct ? SurfaceRow(canvas, static_cast<int>(y)) + x0 : t_rowBuffer.data();
    if (contiguous) {
      std::memcpy(out, pixels + firstColumn, static_cast<size_t>(columns) * 4);
    } else {
      for (int i = 0; i < columns; ++i) {
        int32_t c = t_columnMap[static_cast<size_t>(i)];
        if (c >= 0) out[i] = pixels[c];
      }
    }
    if (!direct)
      SDL_ConvertPixels(columns, 1, SDL_PIXELFORMAT_RGB888, out, columns * 4, canvas.surface->format->format,
                        SurfaceRow(canvas, static_cast<int>(y)) + x0, canvas.surface->pitch);
  }
  if (SDL_MUSTLOCK(canvas.surface)) SDL_UnlockSurface(canvas.surface);
  Present(canvas, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1));
  return 1;
}

void DrawCloseBox(const Canvas& c, int x0, int y0, int w, int h, bool active) {
  // Canvas origin is the outer corner here.
  Fill(c, x0, y0, x0 + w, y0 + h, active ? 0xC42B1C : 0x8A8A8A);
  if (SDL_MUSTLOCK(c.surface)) SDL_LockSurface(c.surface);
  uint32_t white = SurfacePixel(c, 0xFFFFFF);
  int size = std::min(w, h) / 2 - 1;
  int cx = x0 + w / 2, cy = y0 + h / 2;
  for (int i = -size / 2; i <= size / 2; ++i) {
    for (int t = 0; t <= 1; ++t) {
      int px1 = cx + i + t, py1 = cy + i, px2 = cx + i + t, py2 = cy - i;
      if (px1 >= c.clipX0 && px1 < c.clipX1 && py1 >= c.clipY0 && py1 < c.clipY1) SurfaceRow(c, py1)[px1] = white;
      if (px2 >= c.clipX0 && px2 < c.clipX1 && py2 >= c.clipY0 && py2 < c.clipY1) SurfaceRow(c, py2)[px2] = white;
    }
  }
  if (SDL_MUSTLOCK(c.surface)) SDL_UnlockSurface(c.surface);
}

}  // namespace

bool ReadClientImage(HWND hwnd, std::vector<uint32_t>* pixels, int* width, int* height) {
  Canvas c;
  if (!CanvasForWindow(hwnd, true, &c)) return false;
  const int w = c.clipX1 - c.clipX0, h = c.clipY1 - c.clipY0;
  pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (SDL_MUSTLOCK(c.surface)) SDL_LockSurface(c.surface);
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = SurfaceRow(c, c.clipY0 + y) + c.clipX0;
    uint32_t* out = pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (DirectFormat(c.surface)) {
      for (int x = 0; x < w; ++x) out[x] = row[x] & 0xFFFFFFu;
    } else {
      for (int x = 0; x < w; ++x) {
        Uint8 r, g, b;
        SDL_GetRGB(row[x], c.surface->format, &r, &g, &b);
        out[x] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
      }
    }
  }
  if (SDL_MUSTLOCK(c.surface)) SDL_UnlockSurface(c.surface);
  *width = w;
  *height = h;
  return true;
}

void PresentSurfaceRect(SDL_Window* sdl, int x, int y, int w, int h) {
  SDL_Rect r{x, y, w, h};
  SDL_UpdateWindowSurfaceRects(sdl, &r, 1);
}

// The frame and caption, ours to draw unless a window manager draws its own.
void PaintFrame(HWND hwnd) {
  Canvas c;
  if (!CanvasForWindow(hwnd, false, &c)) return;
  RECT insets{}, client{};
  bool active = false;
  CloseBox box{};
  bool hasBox = false;
  std::string title;
  {
    std::lock_guard guard(GlobalState().lock);
    auto window = FindWindowLocked(hwnd);
    if (!window || window->minimized || window->managerFrame) return;
    insets = FrameInsets(window->style, window->menu != nullptr);
    client = ClientRectOf(*window);
    active = GlobalState().activeWindow == hwnd;
    hasBox = CloseBoxOf(*window, &box);
    title = window->title.substr(0, 512);
  }
  int w = c.surface->w, h = c.surface->h;
  uint32_t border = active ? 0x3A3A3A : 0x5A5A5A;
  uint32_t caption = active ? 0x1F3F6B : 0x6B7A8C;
  int cx1 = insets.left + client.right, cy1 = insets.top + client.bottom;
  Fill(c, 0, 0, w, insets.top, border);
  Fill(c, 0, insets.top, insets.left, cy1, border);
  Fill(c, cx1, insets.top, w, cy1, border);
  Fill(c, 0, cy1, w, h, border);
  if (insets.top >= kCaptionHeight + insets.left) {
    Fill(c, insets.left, insets.left, w - insets.right, insets.left + kCaptionHeight, caption);
    // The title, in the caption's left part, up to the close box.
    int textX = insets.left + 6, textY = insets.left + (kCaptionHeight - kGlyphHeight) / 2;
    int limit = (hasBox ? box.x : w - insets.right) - textX - 4;
    if (limit > 0) {
      if (SDL_MUSTLOCK(c.surface)) SDL_LockSurface(c.surface);
      uint32_t ink = SurfacePixel(c, active ? 0xFFFFFF : 0xD8D8D8);
      DrawCaptionText(title, textX, textY, limit, [&](int px, int py) {
        if (px >= c.clipX0 && px < c.clipX1 && py >= c.clipY0 && py < c.clipY1) SurfaceRow(c, py)[px] = ink;
      });
      if (SDL_MUSTLOCK(c.surface)) SDL_UnlockSurface(c.surface);
    }
  }
  if (hasBox) DrawCloseBox(c, box.x, box.y, box.w, box.h, active);
  PresentSurfaceRect(c.sdl, 0, 0, w, h);
}

void EraseBackground(HWND hwnd, HDC hdc) {
  auto window = LookupWindow(hwnd);
  if (!window) return;
  FillRect(hdc, nullptr, window->cls->info.hbrBackground);
}

void ReleaseDcsOfWindow(HWND hwnd) {
  std::lock_guard guard(g_dcLock);
  for (auto it = g_dcs.begin(); it != g_dcs.end();) {
    if (it->second.hwnd == hwnd) it = g_dcs.erase(it);
    else ++it;
  }
}

}  // namespace amber::win32

using namespace amber::win32;

extern "C" DWORD WINAPI GetSysColor(int index) {
  if (index < 0 || index >= 31) return 0;
  uint32_t rgb = kSystemColours[index];
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);  // COLORREF is 0x00BBGGRR
}

extern "C" HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < 0 || index >= 20 || index == 9) return nullptr;
  return &g_stock[index];
}

extern "C" BOOL WINAPI DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  // Stock objects are never deleted; Win32 answers TRUE all the same.
  auto* stock = static_cast<StockObject*>(object);
  return stock >= g_stock && stock < g_stock + 20 ? TRUE : FALSE;
}

extern "C" HDC WINAPI GetDC(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard guard(g_dcLock);
  if (g_dcs.size() >= kMaxDcs) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  uintptr_t handle = g_nextDc;
  g_nextDc += 4;
  g_dcs[handle] = DeviceContext{hwnd};
  return reinterpret_cast<HDC>(handle);
}

extern "C" int WINAPI ReleaseDC(HWND hwnd, HDC hdc) {
  std::lock_guard guard(g_dcLock);
  auto it = g_dcs.find(reinterpret_cast<uintptr_t>(hdc));
  if (it == g_dcs.end() || it->second.hwnd != hwnd) return 0;
  g_dcs.erase(it);
  return 1;
}

extern "C" int WINAPI FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  uint32_t rgb = 0;
  if (!BrushColour(brush, &rgb)) return brush ? 1 : 0;  // a hollow brush paints nothing
  Canvas c;
  if (!CanvasForDc(hdc, &c)) return 0;
  RECT r = rect ? *rect : RECT{0, 0, c.clipX1 - c.originX, c.clipY1 - c.originY};
  Fill(c, r.left, r.top, r.right, r.bottom, rgb);
  Present(c, r.left + c.originX, r.top + c.originY, r.right + c.originX, r.bottom + c.originY);
  return 1;
}

extern "C" int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                                    int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                                    DWORD rop) {
  Dib dib;
  if (!bits || rop != SRCCOPY || !ReadDib(info, usage, &dib)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // For a bottom-up bitmap the source rectangle is measured from the lower-left corner.
  int64_t top = dib.topDown ? int64_t{ySrc} : int64_t{dib.height} - ySrc - srcHeight;
  RowSource src{static_cast<const uint8_t*>(bits), 0, dib.height};
  int result = BlitDib(hdc, xDest, yDest, destWidth, destHeight, xSrc, top, srcWidth, srcHeight, dib, src);
  if (result < 0) {
    SetLastError(ERROR_DC_NOT_FOUND);
    return 0;
  }
  int64_t lines = srcHeight < 0 ? -int64_t{srcHeight} : srcHeight;
  return static_cast<int>(std::min<int64_t>(lines, INT_MAX));
}

extern "C" int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                                        UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                                        UINT usage) {
  Dib dib;
  if (!bits || !ReadDib(info, usage, &dib) || width > 65536 || height > 65536 || startScan > 65536 || lines > 65536) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int64_t w = width, h = height;
  int64_t top = dib.topDown ? int64_t{ySrc} : int64_t{dib.height} - ySrc - h;
  RowSource src{static_cast<const uint8_t*>(bits), static_cast<int>(startScan), static_cast<int>(lines)};
  int result = BlitDib(hdc, xDest, yDest, w, h, xSrc, top, w, h, dib, src);
  if (result < 0) {
    SetLastError(ERROR_DC_NOT_FOUND);
    return 0;
  }
  return static_cast<int>(lines);
}
