/*
 * Makes and keeps one ad view per registered slot. The factory looks the slot up in the shared
 * host, then either reuses the registered view (updating its delegate and interval) or makes and
 * registers a new one sized from the slot's size code. Each view wraps an internal controller
 * whose own view is its only subview. A draw counts as the ad's display only when
 * setNeedsDisplayForAd set the flag, and that count is posted to the main loop under a weak token
 * that goes with the view.
 */
#include "ads/lumen/views/LMAdView.h"

#include "ads/lumen/views/LMAdViewHost.h"
#include "platform/foundation/error.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

platform::ui::Size LMAdView::sizeForLMAdSize(int size) {
  switch (size) {
    case 1: return {320, 48};
    // Code 2 takes the whole screen bounds, and any code other than 1 to 5 throws.
    case 2: return platform::ui::Screen::bounds().size;
    case 3: return {300, 250};
    case 4: return {728, 90};
    case 5: return {160, 600};
    default: throw platform::Exception("NSInvalidArgumentException", "Attempt to use unrecognized LMAdSize");
  }
}

std::shared_ptr<LMAdView> LMAdView::adViewForSlotNamedDelegateRefreshInterval(const std::string& name,
                                                                             LumenDelegate* delegate,
                                                                             double refreshInterval) {
  auto& host = LMAdViewHost::shared();
  LMAdSlot* slot = host.slotForName(name);
  if (!slot)
    throw platform::Exception("LMAdView retrieval failure.",
                              "Attempt to retrieve a LMAdView instance using a slot name which has not been "
                              "registered with the LMAdEngine.");
  if (auto view = host.viewForSlotNamed(name)) {
    view->setDelegate(delegate);
    view->setRefreshInterval(refreshInterval);
    return view;
  }
  auto view = std::make_shared<LMAdView>(slot, delegate, refreshInterval);
  host.registerViewForSlotNamed(view, name);
  return view;
}

LMAdView::LMAdView(LMAdSlot* slot, LumenDelegate* delegate, double refreshInterval) {
  const auto size = sizeForLMAdSize(slot->slotDescription().size());
  setFrame(platform::ui::makeRect(0, 0, size.width, size.height));
  setAutoresizingMask(platform::ui::kAutoresizingNone);
  m_adViewInternal = std::make_unique<LMAdViewInternal>(slot, delegate, refreshInterval);
  addSubview(m_adViewInternal->viewShared());
}

LMAdView::~LMAdView() { *m_alive = false; }

void LMAdView::setNeedsDisplayForAd() {
  m_adDrawPending = true;
  setNeedsDisplay();
}

void LMAdView::drawRect(cairo_t*, platform::ui::Rect) {
  if (!m_adDrawPending) return;
  // Cleared first, so later draws nobody asked for do not count the display again.
  m_adDrawPending = false;
  std::weak_ptr<bool> alive = m_alive;
  // alive expires when the view and its m_alive are destroyed, so a closure for a view that is
  // gone does nothing.
  platform::RunLoop::main().post([this, alive] {
    if (!alive.expired()) m_adViewInternal->adDisplayed();
  });
}
