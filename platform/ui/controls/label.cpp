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

void Label::setShadowColor(Color c) {
  shadowColor_ = c;
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

void Label::sizeToFit() {
  Rect f = frame();
  f.size = {text::lineWidth(text_, font_), text::lineHeight(font_)};
  setFrame(f);
}

void Label::drawRect(cairo_t* cr, Rect rect) {
  if (shadowColor_.alpha > 0) {
    Rect shadow = rect;
    shadow.origin.x += shadowOffset_.width;
    shadow.origin.y += shadowOffset_.height;
    paint::textLine(cr, text_, font_, shadow, shadowColor_, alignment_);
  }
  paint::textLine(cr, text_, font_, rect, textColor_, alignment_);
}

}  // namespace platform::ui
