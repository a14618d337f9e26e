#pragma once
// Buttons: a title, an image and a background image per control state (a
// state without its own falls back to the normal one), and the rounded
// rectangle bezel of the phone's standard button.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls/control.h"

namespace platform::ui {

enum class ButtonType { custom = 0, roundedRect = 1 };

class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  explicit Button(ButtonType type = ButtonType::custom, Rect frame = {});

  ButtonType buttonType() const { return type_; }

  void setTitleForState(std::optional<std::string> title, ControlState state);
  std::optional<std::string> titleForState(ControlState state) const;
  void setTitleColorForState(std::optional<Color> color, ControlState state);
  Color titleColorForState(ControlState state) const;
  void setImageForState(std::shared_ptr<const image::Image> picture, ControlState state);
  std::shared_ptr<const image::Image> imageForState(ControlState state) const;
  void setBackgroundImageForState(std::shared_ptr<const image::Image> picture, ControlState state);
  std::shared_ptr<const image::Image> backgroundImageForState(ControlState state) const;

  // What is shown in the current state.
  std::optional<std::string> currentTitle() const { return titleForState(state()); }
  std::shared_ptr<const image::Image> currentImage() const { return imageForState(state()); }

  const text::Font& font() const { return font_; }
  void setFont(text::Font font);

  // A soft white glow at the centre while the button is held down.
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool on);

  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  template <typename T>
  static std::optional<T> lookup(const std::map<ControlState, T>& table, ControlState state);

  ButtonType type_;
  text::Font font_;
  bool showsTouch_ = false;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, Color> titleColors_;
  std::map<ControlState, std::shared_ptr<const image::Image>> images_;
  std::map<ControlState, std::shared_ptr<const image::Image>> backgrounds_;
};

}  // namespace platform::ui
