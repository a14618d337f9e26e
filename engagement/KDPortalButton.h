#pragma once
// The button a game puts on its own screens to open the rewards portal, with
// a drawn badge showing the player's unclaimed achievements (or "New" on the
// first button after installation). Main thread only.

#include <memory>
#include <string>

#include "platform/foundation/notification_center.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/drawn_view.h"

class KDBadge : public platform::ui::DrawnView {
 public:
  // The badge for "0" at scale 1 with gloss.
  static std::shared_ptr<KDBadge> kdBadge();
  KDBadge(const std::string& text, float scale, bool shining);

  const std::string& badgeText() const { return badgeText_; }
  void setBadgeText(std::string t) { badgeText_ = std::move(t); }
  platform::ui::Color badgeTextColor = {1, 1, 1, 1};
  platform::ui::Color badgeInsetColor = {1, 0, 0, 1};
  platform::ui::Color badgeFrameColor = {1, 1, 1, 1};
  bool badgeFrame = true;
  float badgeCornerRoundness = 0.4f;
  float badgeScaleFactor = 1;
  bool badgeShining = true;

  // Sizes the badge for the text and hides it for "" and "0".
  void autoBadgeSizeWithString(const std::string& text);
  void drawRect(cairo_t* cr, platform::ui::Rect rect) override;

 private:
  void shapePath(cairo_t* cr, platform::ui::Rect r) const;
  std::string badgeText_;
};

class KDPortalButton : public platform::ui::View {
 public:
  static constexpr const char* kFirstLaunchKey = "KDFirstLaunch";
  // 70 x 46 points; null where the SDK does not run.
  static std::shared_ptr<KDPortalButton> buttonWithType(platform::ui::ButtonType type);
  KDPortalButton(platform::ui::Rect frame, platform::ui::ButtonType type);
  ~KDPortalButton() override;

  platform::ui::Button* button() const { return button_.get(); }
  KDBadge* achievementBadge() const { return achievementBadge_.get(); }
  // 0 top-left, 1 top-right of the inner button, 2 where setBadgeCenter puts it.
  int32_t badgePosition() const { return badgePosition_; }
  void setBadgePosition(int32_t position);
  platform::ui::Point badgeCenter() const { return badgeCenter_; }
  void setBadgeCenter(platform::ui::Point centre);
  bool shouldDisplayBadge() const { return shouldDisplayBadge_; }
  void setShouldDisplayBadge(bool v);
  bool isNewButton() const { return isNewButton_; }
  void setIsNewButton(bool v) { isNewButton_ = v; }

  void adjustBadge();
  void presentPortal();
  // Enabled only while the session is online (state 1).
  void setButtonStateforKudosState(int32_t state);
  void kudosStateDidChange(const platform::Notification& n);
  void kudosUnclaimedAchievementCountDidChange(const platform::Notification& n);
  platform::ui::Size sizeThatFits(platform::ui::Size) const { return button_->frame().size; }
  void sizeToFit() { setFrame({frame().origin, sizeThatFits({})}); }

 private:
  std::shared_ptr<platform::ui::Button> button_;
  bool shouldDisplayBadge_ = true;
  std::shared_ptr<KDBadge> achievementBadge_;
  int32_t badgePosition_ = 0;
  platform::ui::Point badgeCenter_{};
  bool isNewButton_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
