#include "platform/ui/controls/label.h"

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

void Label::drawRect(cairo_t* cr, Rect rect) { paint::textLine(cr, text_, font_, rect, textColor_, alignment_); }

}  // namespace platform::ui
