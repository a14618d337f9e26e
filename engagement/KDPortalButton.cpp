/*
 * Draws a rounded, shadowed and optionally glossy badge and places it over a corner of a button
 * that opens the rewards portal. The badge shows "New" on a button made while the first-launch
 * default was absent, and otherwise the user's unclaimed achievement count. Tapping ends the "New"
 * state and presents activity 2. Session-state and user-info notifications are re-posted to the
 * main run loop. Each callback holds only a weak reference to alive_, so one that runs after the
 * button is destroyed does nothing.
 */
#include "engagement/KDPortalButton.h"

#include <cmath>

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/run_loop.h"
#include "platform/text/text.h"
#include "platform/ui/animation.h"
#include "platform/web/drawing/alpha_blur.h"

using platform::ui::Rect;

namespace {
// Keeps the view's size and moves its origin so that its centre lands on c: a 25 x 25 view centred
// at (70, 0) gets origin (57.5, -12.5).
void centreAt(platform::ui::View& v, platform::ui::Point c) {
  const Rect f = v.frame();
  v.setFrame(platform::ui::makeRect(c.x - f.size.width / 2, c.y - f.size.height / 2, f.size.width, f.size.height));
}
}  // namespace

// --- Badge ---

std::shared_ptr<KDBadge> KDBadge::kdBadge() { return std::make_shared<KDBadge>("0", 1.0f, true); }

KDBadge::KDBadge(const std::string& text, float scale, bool shining)
    : DrawnView(platform::ui::makeRect(0, 0, 25, 25)), badgeScaleFactor(scale), badgeShining(shining), badgeText_(text) {
  setBackgroundColor(platform::ui::Color::clear());
}

void KDBadge::autoBadgeSizeWithString(const std::string& text) {
  const Rect f = frame();
  const float s = badgeScaleFactor;
  // Both sides start at 25 points times the scale. Text of two or more characters widens the badge
  // to its bold 12-point width plus one point per character plus 25: "12" measuring 14 at scale 1
  // gives 14 + 2 + 25 = 41.
  const float height = 25 * s;
  float width = 25 * s;
  if (text.size() >= 2)
    width = (platform::text::lineWidth(text, {"Helvetica-Bold", 12}) + static_cast<float>(text.size()) + 25) * s;
  // The text is stored before any hiding, so drawRect always paints the latest value.
  badgeText_ = text;
  // "" and "0" still get the new size before the badge is hidden.
  if (text.empty() || text == "0") {
    setFrame(platform::ui::makeRect(f.origin.x, f.origin.y + 10, width, height));
    setHidden(true);
    return;
  }
  if (isHidden()) {
    // Appears: grows out of nothing and fades in over half a second.
    setFrame(platform::ui::makeRect(f.origin.x, f.origin.y + 10, 0, 0));
    setAlpha(0);
    platform::ui::animateWithDuration(0.5, [&] {
      setFrame(platform::ui::makeRect(f.origin.x, f.origin.y + 20, width, height));
      setAlpha(1);
    });
  } else {
    setFrame(platform::ui::makeRect(f.origin.x, f.origin.y + 10, width, height));
    setAlpha(1);
  }
  setHidden(false);
}

void KDBadge::shapePath(cairo_t* cr, Rect R) const {
  // The corner radius and inset scale with the bottom edge maxY: a 25-high badge at y 0 gets r =
  // 25 * 0.4 = 10 and p = 2.5.
  const double maxY = R.maxY(), r = maxY * badgeCornerRoundness, p = maxY * 0.1;
  cairo_new_path(cr);
  // Four quarter arcs, clockwise from the top-right corner, trace the rounded rectangle; cairo
  // draws the straight sides as it joins one arc to the next.
  cairo_arc(cr, R.maxX() - p - r, R.minY() + p + r, r, 3 * M_PI / 2, 0);
  cairo_arc(cr, R.maxX() - p - r, R.maxY() - p - r, r, 0, M_PI / 2);
  cairo_arc(cr, R.minX() + p + r, R.maxY() - p - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, R.minX() + p + r, R.minY() + p + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void KDBadge::drawRect(cairo_t* cr, Rect) {
  const Rect R = bounds();
  // The shadow: the shape offset by (1, 1) and blurred by 3, in translucent
  // black under the fill.
  const double blur = 3;
  const int reach = platform::web::blurReach(blur);
  // The A8 mask is padded on every side by the blur's reach so the blur has room to spread; the
  // translate maps the bounds' top-left to (reach, reach).
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(std::ceil(R.size.width)) + 2 * reach,
                                                     static_cast<int>(std::ceil(R.size.height)) + 2 * reach);
  cairo_t* m = cairo_create(mask);
  cairo_translate(m, reach - R.minX(), reach - R.minY());
  shapePath(m, R);
  cairo_fill(m);
  cairo_destroy(m);
  platform::web::blurAlphaMask(mask, blur);
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  // Placing the mask at minus reach plus one undoes the padding and adds the (1, 1) offset.
  cairo_mask_surface(cr, mask, R.minX() - reach + 1, R.minY() - reach + 1);
  cairo_restore(cr);
  cairo_surface_destroy(mask);
  // The fill is drawn after the shadow so that it covers it.
  shapePath(cr, R);
  platform::ui::paint::setColor(cr, badgeInsetColor);
  cairo_fill(cr);
  if (badgeShining) {
    cairo_save(cr);
    shapePath(cr, R);
    cairo_clip(cr);
    // The gloss runs downward over 90% of maxY, from opaque light grey to 40% opacity at 0.4 of
    // that span. Cairo's default padding carries the last stop's colour beyond it, and the clip
    // keeps all of it inside the shape.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, R.maxY() - R.maxY() * 0.1);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.92, 0.92, 0.92, 1.0);
    cairo_pattern_add_color_stop_rgba(g, 0.4, 0.82, 0.82, 0.82, 0.4);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
  }
  if (badgeFrame) {
    shapePath(cr, R);
    platform::ui::paint::setColor(cr, badgeFrameColor);
    // The border is 2 wide and grows by a quarter point per scale unit above 1: scale 2 gives 2.5.
    cairo_set_line_width(cr, badgeScaleFactor > 1 ? 2 + 0.25 * badgeScaleFactor : 2);
    cairo_stroke(cr);
  }
  if (!badgeText_.empty()) {
    // The text is 13.5 times the scale, and 20% larger for a single character: 16.2 at scale 1.
    float size = 13.5f * badgeScaleFactor;
    if (badgeText_.size() < 2) size *= 1.2f;
    platform::ui::paint::textLine(cr, badgeText_, {"Helvetica-Bold", size}, R, badgeTextColor,
                                  platform::text::Alignment::Center);
  }
}

// --- Portal button ---

std::shared_ptr<KDPortalButton> KDPortalButton::buttonWithType(platform::ui::ButtonType type) {
  // Returns null where Kudos reports an unsupported platform.
  if (!Kudos::isSupportedPlatform()) return nullptr;
  return std::make_shared<KDPortalButton>(platform::ui::makeRect(0, 0, 70, 46), type);
}

KDPortalButton::KDPortalButton(Rect frame, platform::ui::ButtonType type) : View(frame) {
  auto& defaults = platform::UserDefaults::shared();
  // Only a button built while the default is absent starts as new; the key is written at once, so
  // later buttons do not.
  isNewButton_ = defaults.objectForKey(kFirstLaunchKey).isNull();
  if (isNewButton_) {
    defaults.setBool(kFirstLaunchKey, true);
    defaults.synchronize();
  }
  shouldDisplayBadge_ = true;
  setBadgePosition(1);
  setClipsToBounds(false);
  button_ = platform::ui::Button::buttonWithType(type);
  button_->setFrame(platform::ui::makeRect(0, 0, frame.size.width, frame.size.height));
  button_->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  addSubview(button_);
  auto& center = platform::NotificationCenter::defaultCenter();
  // The callbacks capture this only alongside a weak reference, which they check before use.
  std::weak_ptr<bool> alive = alive_;
  center.addObserver(kKDSessionStateNotification, nullptr,
                     [this, alive](const platform::Notification& n) {
                       if (alive.lock()) kudosStateDidChange(n);
                     },
                     this);
  // The button starts out matching the session's current state, before any notification arrives.
  setButtonStateforKudosState(KDSession::currentSession()->sessionState());
  button_->addTargetActionForControlEvents(
      this, [this, alive](platform::ui::Control*) {
        if (alive.lock()) presentPortal();
      },
      platform::ui::kControlEventTouchUpInside);
  center.addObserver(kKDUserInfoDidChangeNotification, nullptr,
                     [this, alive](const platform::Notification& n) {
                       if (alive.lock()) kudosUnclaimedAchievementCountDidChange(n);
                     },
                     this);
  achievementBadge_ = KDBadge::kdBadge();
  // The badge sits over a corner of the button: a tap there is the button's.
  achievementBadge_->setUserInteractionEnabled(false);
  adjustBadge();
  addSubview(achievementBadge_);
}

KDPortalButton::~KDPortalButton() {
  *alive_ = false;
  // Observers are removed by the token this, the last argument given to addObserver.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDPortalButton::setBadgePosition(int32_t position) {
  badgePosition_ = position;
  const Rect f = button_ ? button_->frame() : Rect{};
  // Any non-zero position takes the top-right corner and 0 takes the top-left, so position 2
  // starts at top-right until setBadgeCenter moves it.
  badgeCenter_ = position ? platform::ui::Point{f.origin.x + f.size.width, f.origin.y} : f.origin;
  adjustBadge();
}

void KDPortalButton::setBadgeCenter(platform::ui::Point centre) {
  // An explicit centre takes effect only in position 2; otherwise it is ignored, but the badge is
  // still laid out again.
  if (badgePosition_ == 2) badgeCenter_ = centre;
  adjustBadge();
}

void KDPortalButton::setShouldDisplayBadge(bool v) {
  shouldDisplayBadge_ = v;
  adjustBadge();
}

void KDPortalButton::adjustBadge() {
  // Nothing to do until the constructor has made the badge.
  if (!achievementBadge_) return;
  if (!shouldDisplayBadge_) {
    achievementBadge_->setHidden(true);
    return;
  }
  std::string text = "New";
  // A new button shows "New"; otherwise the count, 0 when no user is loaded, which
  // autoBadgeSizeWithString then hides.
  if (!isNewButton_) {
    auto user = KDSession::currentSession()->activityDataManager().user();
    text = std::to_string(user ? user->unclaimedAchievementCount() : 0);
  }
  achievementBadge_->autoBadgeSizeWithString(text);
  centreAt(*achievementBadge_, badgeCenter_);
}

void KDPortalButton::setButtonStateforKudosState(int32_t state) { button_->setEnabled(state == 1); }

void KDPortalButton::kudosStateDidChange(const platform::Notification& n) {
  const platform::Value& state = n.userInfo[kKDSessionStateNotificationKey];
  // Notifications without a state entry are ignored.
  if (!state.isNull()) {
    std::weak_ptr<bool> alive = alive_;
    const int32_t s = static_cast<int32_t>(state.asInt());
    // The session posts from its own thread.
    platform::RunLoop::main().post([this, alive, s] {
      if (alive.lock()) setButtonStateforKudosState(s);
    });
  }
}

void KDPortalButton::kudosUnclaimedAchievementCountDidChange(const platform::Notification& n) {
  // The count in the notification is only checked for presence; adjustBadge reads it afresh from
  // the user.
  if (!shouldDisplayBadge_ || n.userInfo["unclaimed_achievement_count"].isNull()) return;
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().post([this, alive] {
    if (alive.lock()) adjustBadge();
  });
}

void KDPortalButton::presentPortal() {
  // A tap ends the "New" state for this button, so the badge switches to the count.
  isNewButton_ = false;
  adjustBadge();
  // Activity 2 opens with the origin portal_button; nothing happens without a shared instance.
  if (Kudos* kudos = Kudos::sharedInstance())
    kudos->presentActivityWithData(2, platform::Value(platform::Dictionary{{"origin", "portal_button"}}));
}
