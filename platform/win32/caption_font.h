// The caption's pixel font.
#ifndef AMBER_WIN32_CAPTION_FONT_H
#define AMBER_WIN32_CAPTION_FONT_H

#include <functional>
#include <string>

namespace amber::win32 {

inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;

// Calls plot(x, y) for every inked pixel of the text, as far as it fits in
// maxWidth; returns the width used.
int DrawCaptionText(const std::string& text, int x, int y, int maxWidth, const std::function<void(int, int)>& plot);

}  // namespace amber::win32

#endif
