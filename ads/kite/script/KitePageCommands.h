#pragma once
// What one page may have the SDK do for it at once. A page's commands that
// are still at work (posted for a later turn, pings not yet ended) each hold
// a slot; past kMaxPendingPageCommands a command is refused, with one line
// naming the bound. Lines a page's commands cause go through the page's own
// log budget. The web view already bounds what a page queues per turn; this
// bounds what the SDK keeps going for it across turns. Main thread only.

#include <cstddef>
#include <memory>
#include <string>

#include "ads/kite/core/kite_limits.h"

namespace platform::web {
class WebView;
}

class KitePageCommands {
 public:
  static constexpr size_t kMaxPending = kite::limits::kMaxPendingPageCommands;

  // A slot for one more command of `page`, freed when the last copy of the
  // returned handle goes (the command is done, or dropped); null when the
  // page has its fill (the refusal is logged once until a slot frees).
  std::shared_ptr<void> take(platform::web::WebView& page, const std::string& command);
  size_t pending() const { return *pending_; }

  // A line caused by what `page` did, within the page's log budget.
  static void log(platform::web::WebView& page, const std::string& line);

 private:
  std::shared_ptr<size_t> pending_ = std::make_shared<size_t>(0);
  std::shared_ptr<bool> refusedSaid_ = std::make_shared<bool>(false);
};
