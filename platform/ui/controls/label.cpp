/*
 * Lays out and paints a label's text. fittedFont shrinks the font in half-point steps until the
 * text fits the width and line limit. drawnLines wraps the text with that font and cuts it to
 * numberOfLines, ending the last kept line with "...". drawRect paints the lines as a vertically
 * centred block, each with an optional shadow drawn first. Every setter clamps its input where
 * needed and marks the view for redisplay.
 */
#include "platform/ui/controls/label.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

Label::Label(Rect frame) : DrawnView(frame) {}

void Label::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

void Label::setFont(text::Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}

void Label::setTextColor(Color c) {
  textColor_ = c;
  setNeedsDisplay();
}

void Label::setTextAlignment(text::Alignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void Label::setShadowColor(Color c) {
  shadowColor_ = c;
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
  // Negative line counts become 0, which means as many lines as the text needs.
  numberOfLines_ = std::max(n, 0);
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool on) {
  adjustsFontSize_ = on;
  setNeedsDisplay();
}

void Label::setMinimumFontSize(float size) {
  minimumFontSize_ = std::max(size, 0.0f);
  setNeedsDisplay();
}

text::Font Label::fittedFont() const {
  if (!adjustsFontSize_ || text_.empty()) return font_;
  const float width = bounds().size.width;
  // The floor is at least 1 point, so a minimum of 0 cannot shrink the font to nothing.
  const float floor = std::max(minimumFontSize_, 1.0f);
  text::Font font = font_;
  auto fits = [&] {
    // A single-line label compares only the whole text's width; wrapping plays no part.
    if (numberOfLines_ == 1) return text::lineWidth(text_, font) <= width;
    const auto lines = text::wrapLines(text_, font, width);
    for (const auto& line : lines)
      if (text::lineWidth(line, font) > width) return false;  // one word wider than the label
    // With several lines, each wrapped line must fit, and there must be no more lines than allowed
    // unless the count is 0.
    return numberOfLines_ == 0 || lines.size() <= static_cast<size_t>(numberOfLines_);
  };
  // Half a point at a time, down to the minimum.
  while (font.pointSize > floor && !fits()) font.pointSize = std::max(floor, font.pointSize - 0.5f);
  return font;
}

std::vector<std::string> Label::drawnLines() const {
  // A single-line label returns its text unchanged; textLine later flattens line breaks and clips
  // the text.
  if (numberOfLines_ == 1) return {text_};
  const float width = bounds().size.width;
  const text::Font font = fittedFont();
  std::vector<std::string> lines = text::wrapLines(text_, font, width);
  if (numberOfLines_ == 0 || lines.size() <= static_cast<size_t>(numberOfLines_)) return lines;
  lines.resize(static_cast<size_t>(numberOfLines_));
  // The cut shows: the last line gives way to "..." (whole UTF-8 characters).
  std::string& last = lines.back();
  // Each pass drops one whole character. The do-while pops the last byte and any continuation
  // bytes (10xxxxxx) before it, then the next check removes a remaining lead byte (11xxxxxx): for
  // "aé" (61 C3 A9) one pass leaves "a".
  while (!last.empty() && text::lineWidth(last + "...", font) > width) {
    do last.pop_back();
    while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80);
    if (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0xC0) last.pop_back();
  }
  while (!last.empty() && last.back() == ' ') last.pop_back();
  // Trailing spaces are already gone, so "..." follows the last word directly; if nothing fits,
  // the line is just "...".
  last += "...";
  return lines;
}

void Label::sizeToFit() {
  Rect f = frame();
  // A single-line label, or one whose width is not positive (NaN included), is sized to the text's
  // one-line measure in the unfitted font.
  if (numberOfLines_ == 1 || !(bounds().size.width > 0)) {
    f.size = {text::lineWidth(text_, font_), text::lineHeight(font_)};
  } else {
    // Wrapped in the label's width: as wide as its widest line, as tall as its lines.
    const text::Font font = fittedFont();
    const std::vector<std::string> lines = drawnLines();
    float width = 0;
    for (const auto& line : lines) width = std::max(width, text::lineWidth(line, font));
    // The width never exceeds the label's current width, and the height is the line height times
    // the line count: 3 lines of 21 points make 63.
    f.size = {std::min(width, bounds().size.width), text::lineHeight(font) * static_cast<float>(lines.size())};
  }
  setFrame(f);
}

void Label::drawRect(cairo_t* cr, Rect rect) {
  const text::Font font = fittedFont();
  auto drawLine = [&](const std::string& line, Rect r) {
    // The shadow is painted first so the text covers it, moved by shadowOffset (by default 0, -1,
    // one point up).
    if (shadowColor_.alpha > 0) {
      Rect shadow = r;
      shadow.origin.x += shadowOffset_.width;
      shadow.origin.y += shadowOffset_.height;
      paint::textLine(cr, line, font, shadow, shadowColor_, alignment_);
    }
    paint::textLine(cr, line, font, r, textColor_, alignment_);
  };
  if (numberOfLines_ == 1) {
    drawLine(text_, rect);
    return;
  }
  const std::vector<std::string> lines = drawnLines();
  const float height = text::lineHeight(font);
  // The block is centred: a 100-point rect holding 3 lines of 20 points starts at y + 20, and a
  // block taller than the rect starts above it.
  float y = rect.origin.y + std::round((rect.size.height - height * static_cast<float>(lines.size())) / 2);
  for (const std::string& line : lines) {
    drawLine(line, {{rect.origin.x, y}, {rect.size.width, height}});
    y += height;
  }
}

}  // namespace platform::ui
