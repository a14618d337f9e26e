/*
 * Logs each URL request through the diagnostic log and reports it as not opened.
 */
#include "leaderboard/url_opener.h"

#include "platform/foundation/log.h"

namespace leaderboard {

bool LoggingUrlOpener::openURL(const std::string& url) {
  platform::logDiag("leaderboard", "open URL %s", url.c_str());
  return false;
}

}  // namespace leaderboard
