#pragma once
// The public view that shows the ads of one registered slot: a thin shell
// around its controller. One per slot, kept by the SDK.

#include <memory>
#include <string>

#include "ads/lumen/views/LMAdViewInternal.h"
#include "platform/ui/view.h"

class LMAdView : public platform::ui::View {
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

  LMAdViewInternal* controller() const { return m_adViewInternal.get(); }
  void refresh() { m_adViewInternal->refresh(); }
  void setDelegate(LumenDelegate* delegate) { m_adViewInternal->setDelegate(delegate); }
  void setRefreshInterval(double interval) { m_adViewInternal->setRefreshInterval(interval); }
  void applicationWillEnterForeground() { m_adViewInternal->applicationWillEnterForeground(); }
  // The banner was drawn on screen: that is its display.
  void drawn() { m_adViewInternal->adDisplayed(); }

 private:
  std::unique_ptr<LMAdViewInternal> m_adViewInternal;
};
