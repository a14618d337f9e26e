/*
 * Implements a one-line text field whose editing state lives in one file-wide pointer to the field
 * being edited, which also stands for the shown keyboard. becomeFirstResponder,
 * resignFirstResponder, didMoveToWindow and the destructor move that pointer, run the delegate and
 * control events, and post the keyboard notifications. The keyboard functions at the end forward
 * typing to whichever field holds it. insertText splits input at line breaks, filters each piece
 * through printable, trims it to maxLength and appends it through replace, which asks the delegate
 * before changing text, redrawing and announcing the change. drawRect paints the border, the text
 * or placeholder, and a caret at the text's end.
 */
#include "platform/ui/controls/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/strings.h"

namespace platform::ui {

namespace {

// Not owning; null means no field is editing and the keyboard counts as hidden.
TextField* gFirstResponder = nullptr;

void postKeyboard(const char* name, const TextField* sender) { NotificationCenter::defaultCenter().post(name, sender); }

// Typed text as the field accepts it: whole UTF-8 characters, no control characters.
std::string printable(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
    // continuation and other bytes give 0. For 0xC3, 0xC3 >> 5 is 0x6, so 2.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A bad lead byte, a sequence cut off by the end of the string, or one isValidUtf8 rejects
    // drops just that one byte, so the good characters after it survive.
    if (len == 0 || i + len > s.size() || !isValidUtf8(std::string_view(s).substr(i, len))) {
      ++i;
      continue;
    }
    // C0 controls and DEL are single bytes; C1 controls U+0080 to U+009F are encoded as 0xC2 then
    // 0x80 to 0x9F, and len is 2 there, so s[i + 1] is in range.
    const bool control = c < 0x20 || c == 0x7F ||
                         (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0);  // C1 controls
    if (!control) out.append(s, i, len);
    i += len;
  }
  return out;
}

}  // namespace

TextField::TextField(Rect frame) : Control(frame) {}

// A field destroyed while editing clears the pointer so it is not left dangling, and hides the
// keyboard without asking the delegate.
TextField::~TextField() {
  if (gFirstResponder == this) {
    gFirstResponder = nullptr;
    postKeyboard(kKeyboardWillHideNotification, this);
    postKeyboard(kKeyboardDidHideNotification, this);
  }
}

void TextField::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

void TextField::setPlaceholder(std::optional<std::string> p) {
  placeholder_ = std::move(p);
  setNeedsDisplay();
}

void TextField::setFont(text::Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}

void TextField::setTextColor(Color c) {
  textColor_ = c;
  setNeedsDisplay();
}

void TextField::setTextAlignment(text::Alignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle s) {
  border_ = s;
  setNeedsDisplay();
}

bool TextField::isFirstResponder() const { return gFirstResponder == this; }

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!window() || !isEnabled()) return false;
  if (delegate_ && !delegate_->textFieldShouldBeginEditing(this)) return false;
  // Holds the view alive while delegate callbacks and action targets run, since they may drop the
  // last owner.
  std::shared_ptr<View> keep = weak_from_this().lock();
  TextField* previous = gFirstResponder;
  if (previous) {
    // The keyboard stays up while editing moves from one field to another.
    if (previous->delegate_ && !previous->delegate_->textFieldShouldEndEditing(previous)) return false;
    // Cleared before the previous field's didEnd callback, so that field already reads as not
    // editing there.
    gFirstResponder = nullptr;
    if (previous->delegate_) previous->delegate_->textFieldDidEndEditing(previous);
    previous->setNeedsDisplay();
    previous->sendActionsForControlEvents(kControlEventEditingDidEnd);
  }
  // Show notifications are posted only when no field was editing before; a switch between fields
  // posts neither show nor hide.
  const bool keyboardWasShown = previous != nullptr;
  gFirstResponder = this;
  setNeedsDisplay();
  if (!keyboardWasShown) postKeyboard(kKeyboardWillShowNotification, this);
  if (delegate_) delegate_->textFieldDidBeginEditing(this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  // Handlers run above may have ended editing or moved it elsewhere; then DidShow is not posted.
  if (!keyboardWasShown && gFirstResponder) postKeyboard(kKeyboardDidShowNotification, this);
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (delegate_ && !delegate_->textFieldShouldEndEditing(this)) return false;
  std::shared_ptr<View> keep = weak_from_this().lock();
  // As in becomeFirstResponder, editing ends before the callbacks, which run between the two hide
  // notifications.
  gFirstResponder = nullptr;
  setNeedsDisplay();
  postKeyboard(kKeyboardWillHideNotification, this);
  if (delegate_) delegate_->textFieldDidEndEditing(this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postKeyboard(kKeyboardDidHideNotification, this);
  return true;
}

// Acts only when the field has left its window while editing; moving into a window does nothing.
void TextField::didMoveToWindow() {
  // A field taken out of its window stops editing, whatever its delegate says.
  if (window() || !isFirstResponder()) return;
  gFirstResponder = nullptr;
  setNeedsDisplay();
  postKeyboard(kKeyboardWillHideNotification, this);
  if (delegate_) delegate_->textFieldDidEndEditing(this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  postKeyboard(kKeyboardDidHideNotification, this);
}

bool TextField::replace(TextRange range, size_t byteStart, const std::string& replacement) {
  if (delegate_ && !delegate_->textFieldShouldChangeCharactersInRangeReplacementString(this, range, replacement)) {
    return false;
  }
  // The new text is the bytes before byteStart plus the replacement; range is what the delegate
  // sees, in UTF-16 units.
  text_ = text_.substr(0, byteStart) + replacement;
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventEditingChanged);
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
  return true;
}

void TextField::insertText(const std::string& typed) {
  std::shared_ptr<View> keep = weak_from_this().lock();
  size_t start = 0;
  // Stops as soon as the field is no longer editing, so a return handler that ends editing drops
  // the rest of the typed text.
  while (start <= typed.size() && isFirstResponder()) {
    const size_t brk = typed.find_first_of("\r\n", start);
    std::string piece = printable(typed.substr(start, brk == std::string::npos ? std::string::npos : brk - start));
    const size_t length = utf16Length(text_);
    // Example: limit 5, text "abc" (3 units), piece "defg" gives utf16Prefix(piece, 2) = "de". The
    // >= test also covers text that setText left over the limit, yielding nothing.
    if (maxLength_ > 0) piece = length >= maxLength_ ? std::string() : utf16Prefix(piece, maxLength_ - length);
    if (!piece.empty()) replace({length, 0}, text_.size(), piece);
    if (brk == std::string::npos) break;
    // Each line break is a return, after the text before it has been appended.
    pressReturn();
    // "\r\n" is one return.
    start = brk + ((typed[brk] == '\r' && brk + 1 < typed.size() && typed[brk + 1] == '\n') ? 2 : 1);
  }
}

void TextField::deleteBackward() {
  if (!isFirstResponder() || text_.empty()) return;
  // Walks back over continuation bytes to the last character's lead byte. For "aé" (61 C3 A9) i
  // goes 2 to 1, units is 1, so the range is {1, 1} and the text becomes "a".
  size_t i = text_.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
  const size_t units = utf16Length(std::string_view(text_).substr(i));
  replace({utf16Length(text_) - units, units}, i, "");
}

void TextField::pressReturn() {
  // The field stays first responder here either way; only the action is sent.
  if (!delegate_ || delegate_->textFieldShouldReturn(this)) sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
  // Read before Control::touchesEnded, which may end tracking; editing starts only for a tracked
  // touch lifted inside the bounds.
  const bool wasTracking = isTracking();
  const Touch* t = touches.anyObject();
  const bool inside = t && bounds().contains(t->locationInView(this));
  Control::touchesEnded(touches, event);
  if (wasTracking && inside) becomeFirstResponder();
}

void TextField::drawRect(cairo_t* cr, Rect rect) {
  // Horizontal text padding: 8 inside a rounded border, 4 inside a line or bezel, else 2. Strokes
  // sit on half-pixel coordinates so 1-pixel lines land on whole pixels.
  float inset = 2;
  if (border_ == TextBorderStyle::roundedRect) {
    const Rect inner{{rect.origin.x + 0.5f, rect.origin.y + 0.5f}, {rect.size.width - 1, rect.size.height - 1}};
    paint::roundedRectPath(cr, inner, 6);
    paint::setColor(cr, {1, 1, 1, 1});
    cairo_fill_preserve(cr);
    paint::setColor(cr, {0.5f, 0.5f, 0.5f, 1});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    inset = 8;
  } else if (border_ == TextBorderStyle::line || border_ == TextBorderStyle::bezel) {
    paint::setColor(cr, {0.3f, 0.3f, 0.3f, 1});
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1);
    cairo_stroke(cr);
    inset = 4;
  }
  // Width is clamped to 0 for fields narrower than twice the padding.
  Rect box{{rect.origin.x + inset, rect.origin.y}, {std::max(0.f, rect.size.width - 2 * inset), rect.size.height}};
  cairo_save(cr);
  cairo_rectangle(cr, box.origin.x, box.origin.y, box.size.width, box.size.height);
  cairo_clip(cr);
  float end = box.origin.x;
  if (!text_.empty()) {
    // Long text scrolls so that its end (where typing goes) stays in view.
    const float width = text::lineWidth(text_, font_);
    Rect textBox = box;
    text::Alignment alignment = alignment_;
    // Example: box width 100, text width 150 puts the text at box x minus 53, so its end sits 3
    // pixels before the right edge and its start is clipped.
    if (width > box.size.width - 3) {
      textBox.origin.x = box.origin.x + box.size.width - 3 - width;
      textBox.size.width = width;
      alignment = text::Alignment::Left;
    }
    paint::textLine(cr, text_, font_, textBox, textColor_, alignment);
    // The x where the text ends, used for the caret; with no text it stays at the box's left edge.
    end = alignment == text::Alignment::Left     ? textBox.origin.x + width
          : alignment == text::Alignment::Center ? textBox.origin.x + (textBox.size.width + width) / 2
                                                 : textBox.origin.x + textBox.size.width;
  } else if (placeholder_) {
    paint::textLine(cr, *placeholder_, font_, box, {0.7f, 0.7f, 0.7f, 1}, alignment_);
  }
  if (isFirstResponder()) {
    const float h = text::lineHeight(font_);
    // The caret is 2 pixels wide and one line high, centred vertically, 1 pixel right of the
    // rounded text end.
    paint::fillRect(cr, {{std::round(end) + 1, box.origin.y + (box.size.height - h) / 2}, {2, h}},
                    {0.26f, 0.42f, 0.95f, 1});
  }
  cairo_restore(cr);
}

namespace keyboard {

TextField* firstResponder() { return gFirstResponder; }

bool isShown() { return gFirstResponder != nullptr; }

// True means a field received the text, even if the delegate then refused it.
bool insertText(const std::string& typed) {
  if (!gFirstResponder) return false;
  gFirstResponder->insertText(typed);
  return true;
}

bool deleteBackward() {
  if (!gFirstResponder) return false;
  gFirstResponder->deleteBackward();
  return true;
}

// Return goes through the same path as typing a line break.
bool pressReturn() { return insertText("\n"); }

}  // namespace keyboard

}  // namespace platform::ui
