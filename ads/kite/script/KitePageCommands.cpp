/*
 * Counts a page's commands still at work and refuses new ones at kMaxPending, logging the refusal
 * once until some slot frees.
 */
#include "ads/kite/script/KitePageCommands.h"

#include "platform/foundation/strings.h"
#include "platform/web/web_view.h"

std::shared_ptr<void> KitePageCommands::take(platform::web::WebView& page, const std::string& command) {
  if (*pending_ >= kMaxPending) {
    if (!*refusedSaid_)
      log(page, platform::format("<Kite> The page has %zu commands at work (kMaxPendingPageCommands); \"%s\" and "
                                 "more are refused",
                                 kMaxPending, command.c_str()));
    *refusedSaid_ = true;
    return nullptr;
  }
  ++*pending_;
  // The handle may outlive this object (a ping still running): it keeps the count it frees.
  return std::shared_ptr<void>(pending_.get(), [pending = pending_, said = refusedSaid_](void*) {
    if (*pending > 0) --*pending;
    *said = false;
  });
}

void KitePageCommands::log(platform::web::WebView& page, const std::string& line) { page.logForPage("kite", line); }
