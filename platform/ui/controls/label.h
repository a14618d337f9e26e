#pragma once
// A text label: one line, or word-wrapped over up to `numberOfLines` lines
// (0: as many as the text needs), the block centred vertically. Text that does
// not fit the lines allowed ends in "..." on the last one, unless it may
// shrink to fit.

#include <string>
#include <vector>

#include "platform/ui/controls/drawn_view.h"

namespace platform::ui {

class Label : public DrawnView {
 public:
  explicit Label(Rect frame = {});

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const text::Font& font() const { return font_; }
  void setFont(text::Font font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  text::Alignment textAlignment() const { return alignment_; }
  void setTextAlignment(text::Alignment a);
  // A clear shadow colour (the default) draws no shadow.
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(Color c);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int n);
  // Text too wide for the lines allowed is drawn smaller, down to the
  // minimum size, before it is cut.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool on);
  float minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(float size);
  // The font the text is drawn in: the label's, or smaller to fit.
  text::Font fittedFont() const;
  // The lines drawn in the label's width.
  std::vector<std::string> drawnLines() const;
  // Resizes to the text's one-line size, keeping the origin; a label of
  // several lines to its text wrapped in its width.
  void sizeToFit();

  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  std::string text_;
  text::Font font_{"Helvetica", 17};
  Color textColor_{0, 0, 0, 1};
  text::Alignment alignment_ = text::Alignment::Left;
  Color shadowColor_;
  Size shadowOffset_{0, -1};
  int numberOfLines_ = 1;
  bool adjustsFontSize_ = false;
  float minimumFontSize_ = 0;
};

}  // namespace platform::ui
