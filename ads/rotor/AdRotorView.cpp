#include "ads/rotor/AdRotorView.h"

#include "platform/foundation/log.h"

std::shared_ptr<AdRotorView> AdRotorView::requestAdRotorViewWithDelegate(AdRotorDelegate* delegate) {
  auto view = std::make_shared<AdRotorView>(delegate);
  view->startGetConfig();
  return view;
}

AdRotorView::AdRotorView(AdRotorDelegate* delegate)
    : platform::ui::View(platform::ui::makeRect(0, 0, 320, 50)), delegate_(delegate) {}

void AdRotorView::startGetConfig() {
  ++configFetchCount_;
  platform::logDiag("adrotor", "configuration requested for %s",
                    delegate_ ? delegate_->adRotorApplicationKey().c_str() : "(no delegate)");
}

void AdRotorView::updateAdRotorConfig() { ++configFetchCount_; }

void AdRotorView::requestFreshAd() { ++freshAdRequestCount_; }
