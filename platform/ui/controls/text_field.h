#pragma once
// A one-line text field. Typing reaches the field that is first responder
// (the keyboard is "shown" while there is one) through insertText and
// deleteBackward, which the window's text-input events and scripted runs
// call; a "\n" in inserted text is the return key.

#include <optional>
#include <string>

#include "platform/ui/controls/control.h"

namespace platform::ui {

class TextField;

// A span of the text in UTF-16 units.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Optional operations: the defaults are what happens when the delegate does not answer.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField*) { return true; }
  virtual void textFieldDidBeginEditing(TextField*) {}
  virtual bool textFieldShouldEndEditing(TextField*) { return true; }
  virtual void textFieldDidEndEditing(TextField*) {}
  virtual bool textFieldShouldChangeCharactersInRangeReplacementString(TextField*, TextRange, const std::string&) {
    return true;
  }
  virtual bool textFieldShouldReturn(TextField*) { return true; }
};

enum class TextBorderStyle { none = 0, line = 1, bezel = 2, roundedRect = 3 };

// The keyboard's notifications, in the phone's names.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

class TextField : public Control {
 public:
  explicit TextField(Rect frame = {});
  ~TextField() override;

  const std::string& text() const { return text_; }
  // Set as given (no delegate question, no length limit), like the phone's.
  void setText(std::string text);
  const std::optional<std::string>& placeholder() const { return placeholder_; }
  void setPlaceholder(std::optional<std::string> p);
  const text::Font& font() const { return font_; }
  void setFont(text::Font font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color c);
  text::Alignment textAlignment() const { return alignment_; }
  void setTextAlignment(text::Alignment a);
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle s);
  // The most UTF-16 units typing may leave in the field; 0 = no limit.
  size_t maxLength() const { return maxLength_; }
  void setMaxLength(size_t units) { maxLength_ = units; }

  TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate* d) { delegate_ = d; }  // not retained

  // Needs a window and the delegate's consent; the keyboard shows.
  bool becomeFirstResponder();
  // Needs the delegate's consent; the keyboard hides unless another field takes over.
  bool resignFirstResponder();
  bool isFirstResponder() const;
  bool isEditing() const { return isFirstResponder(); }

  // Typing at the end of the text. Control characters and broken UTF-8 are
  // dropped; what exceeds the maximum length is cut off; the delegate may refuse.
  void insertText(const std::string& typed);
  // Removes the last character.
  void deleteBackward();
  bool hasText() const { return !text_.empty(); }

  void touchesEnded(const TouchSet& touches, const Event* event) override;
  void drawRect(cairo_t* cr, Rect rect) override;

 protected:
  void didMoveToWindow() override;

 private:
  bool replace(TextRange range, size_t byteStart, const std::string& replacement);
  void pressReturn();

  std::string text_;
  std::optional<std::string> placeholder_;
  text::Font font_{"Helvetica", 12};
  Color textColor_{0, 0, 0, 1};
  text::Alignment alignment_ = text::Alignment::Left;
  TextBorderStyle border_ = TextBorderStyle::none;
  size_t maxLength_ = 0;
  TextFieldDelegate* delegate_ = nullptr;
};

// The keyboard: where typed text goes.
namespace keyboard {

// The text field being edited, or null.
TextField* firstResponder();
bool isShown();
// Each goes to the first responder; false when there is none.
bool insertText(const std::string& typed);
bool deleteBackward();
bool pressReturn();

}  // namespace keyboard

}  // namespace platform::ui
