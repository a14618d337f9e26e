#pragma once
// The platform has no mail or message composer: this controller stands in
// for both, holding the draft a page asked for until the user sends or
// cancels it (finish), which tells the opener that presented it.

#include <functional>
#include <memory>

#include "ads/kite/views/KiteOpener.h"
#include "platform/ui/view_controller.h"

class KiteComposerController : public platform::ui::ViewController {
 public:
  explicit KiteComposerController(KiteComposerDraft draft) : draft_(std::move(draft)) {}
  const KiteComposerDraft& draft() const { return draft_; }
  int modalTransitionStyle() const { return 0; }
  // Called once when the user is done (the result is not looked at).
  void setFinishHandler(std::function<void()> handler) { finish_ = std::move(handler); }
  void finish() {
    auto f = std::move(finish_);
    finish_ = nullptr;
    if (f) f();
  }

 private:
  KiteComposerDraft draft_;
  std::function<void()> finish_;
};
