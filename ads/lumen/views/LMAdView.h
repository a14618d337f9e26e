#pragma once
// The public view that shows the ads of one registered slot: a thin shell
// around its controller. One per slot, kept by the SDK. It draws nothing of
// its own: its draw on screen after the page asked for one is what counts as
// the ad's display (a draw nobody asked for, such as its first, does not).

#include <memory>
#include <string>

#include "ads/lumen/views/LMAdViewInternal.h"
#include "platform/ui/controls/drawn_view.h"

class LMAdView : public platform::ui::DrawnView {
 public:
  // The slot's view, made and registered on first call; later calls give it
  // the new delegate and interval. Throws for a slot never registered.
  static std::shared_ptr<LMAdView> adViewForSlotNamedDelegateRefreshInterval(const std::string& name,
                                                                            LumenDelegate* delegate,
                                                                            double refreshInterval);
  static std::shared_ptr<LMAdView> adViewForSlotNamedDelegate(const std::string& name, LumenDelegate* delegate) {
    return adViewForSlotNamedDelegateRefreshInterval(name, delegate, 0.0);
  }
  // The size of an LMAdSize code; throws for an unknown code.
  static platform::ui::Size sizeForLMAdSize(int size);

  LMAdView(LMAdSlot* slot, LumenDelegate* delegate, double refreshInterval);
  ~LMAdView() override;

  LMAdViewInternal* controller() const { return m_adViewInternal.get(); }
  // Whether the next ad's display started.
  bool refresh() { return m_adViewInternal->refresh(); }
  void setDelegate(LumenDelegate* delegate) { m_adViewInternal->setDelegate(delegate); }
  void setRefreshInterval(double interval) { m_adViewInternal->setRefreshInterval(interval); }
  void applicationWillEnterForeground() { m_adViewInternal->applicationWillEnterForeground(); }
  // The page asks for a draw: the next one on screen counts the display.
  void setNeedsDisplayForAd();
  bool isAdDrawPending() const { return m_adDrawPending; }
  // Drawn on screen: the display is counted on the run loop's next turn (not
  // in the middle of drawing).
  void drawRect(cairo_t* cr, platform::ui::Rect rect) override;

 private:
  std::unique_ptr<LMAdViewInternal> m_adViewInternal;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  bool m_adDrawPending = false;
};
