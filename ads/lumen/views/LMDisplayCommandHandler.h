#pragma once
// BridgeDisplay: the commands of one ad view's page, served by the view's ad
// controller. The controller (banner or full screen) implements
// LMDisplayCommandTarget; the handler only converts the page's values.

#include <optional>
#include <string>
#include <utility>

#include "ads/lumen/bridge/LMCommandHandler.h"

// What an ad view's page may ask of its ad controller.
class LMDisplayCommandTarget {
 public:
  virtual ~LMDisplayCommandTarget() = default;
  virtual void adContentWillLoad() = 0;
  virtual void adContentDidLoad() = 0;
  virtual void adViewNeedsDisplay() = 0;
  virtual void adReadyDelayed(const std::string& value) = 0;
  virtual void adDisplayFailedForSlotNamed(const std::string& name) = 0;
  virtual void expand() = 0;
  virtual void dismiss() = 0;
  virtual void trackImpression() = 0;
  // Empty when the page's text is no URL.
  virtual void requestPage(const std::optional<std::string>& url) = 0;
  virtual void fetchUrlTimeoutCallback(const std::string& url, double timeout,
                                       const std::optional<std::string>& callback) = 0;
  // Width and height of the ad's web view.
  virtual std::pair<double, double> webViewBoundsSize() const = 0;
  // Sets the SDK's accelerometer interval and captures it for this controller.
  virtual void captureAccelerometer(double interval) = 0;
  // Takes the screen for a clickthrough when nothing (a clickthrough, a
  // full-screen ad, a refresh) holds it; false leaves the page unanswered.
  virtual bool claimScreenForClickthrough() = 0;
  // The action sheet exists only for full-screen ads.
  virtual bool isFullScreenAdController() const { return false; }
  virtual void prepareActionSheet() {}
  virtual void addButtonToActionSheetCallback(const std::string& /*title*/, const std::string& /*callback*/) {}
  virtual void displayActionSheet() {}
};

class LMDisplayCommandHandler final : public LMCommandHandler {
 public:
  // The controller outlives the handler (it owns the page and its bridge).
  explicit LMDisplayCommandHandler(LMDisplayCommandTarget& adController);

 private:
  LMDisplayCommandTarget& m_adController;
};
