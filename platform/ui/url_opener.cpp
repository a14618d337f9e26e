#include "platform/ui/url_opener.h"

#include "platform/net/url.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/log.h"

namespace platform::ui {

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool logOnly(const std::string& url) {
  logDiag("ui", "no application opens URL %s", url.c_str());
  return false;
}

}  // namespace

UrlOpener::UrlOpener() : schemes_{"http", "https", "mailto", "tel", "itms", "itms-apps"}, handler_(logOnly) {}

UrlOpener& UrlOpener::shared() {
  static UrlOpener* opener = new UrlOpener();  // lives for the process
  return *opener;
}

void UrlOpener::setAllowedSchemes(std::vector<std::string> schemes) {
  for (std::string& s : schemes) s = lowered(std::move(s));
  std::lock_guard<std::mutex> lock(mutex_);
  schemes_ = std::move(schemes);
}

std::vector<std::string> UrlOpener::allowedSchemes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return schemes_;
}

bool UrlOpener::canOpenURL(const std::string& url) const {
  const std::string scheme = net::urlSchemeLowered(url);
  if (scheme.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

bool UrlOpener::openURL(const std::string& url) {
  if (!canOpenURL(url)) {
    logDiag("ui", "cannot open URL %s", url.c_str());
    return false;
  }
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = handler_;
  }
  return handler(url);  // outside the lock: a handler may use the opener
}

UrlOpener::Handler UrlOpener::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handler previous = std::move(handler_);
  handler_ = handler ? std::move(handler) : Handler(logOnly);
  return previous;
}

UrlOpenRecorder::UrlOpenRecorder()
    : previous_(UrlOpener::shared().setHandler([this](const std::string& url) {
        opened.push_back(url);
        return true;
      })) {}

UrlOpenRecorder::~UrlOpenRecorder() { UrlOpener::shared().setHandler(std::move(previous_)); }

}  // namespace platform::ui
