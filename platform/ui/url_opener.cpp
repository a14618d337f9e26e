#include "platform/ui/url_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/net/url.h"
#include "platform/gl/surface.h"
#include "platform/runloop/clock.h"

extern char** environ;

namespace platform::ui {

namespace {

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The desktop's opener takes web and mail links, and only in a program that
// shows a window: never in a headless, scripted or test run.
bool openOutside(const std::string& url) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  const bool openable = scheme == "http" || scheme == "https" || scheme == "mailto";
  const bool desktop = gl::defaultBackend() == gl::Backend::window && gl::displayAvailable() &&
                       !Clock::shared().isVirtual();
  if (!openable || !desktop) {
    logDiag("ui", "no application opens URL %s", url.c_str());
    return false;
  }
  // No shell: the URL goes over as one argument (it starts with its scheme, never "-").
  const char* const argv[] = {"xdg-open", url.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    logDiag("ui", "xdg-open could not start for %s: %s", url.c_str(), std::strerror(failed));
    return false;
  }
  // Reaped on a thread of its own, so the opener never leaves a zombie behind.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  logDiag("ui", "opening %s with xdg-open", url.c_str());
  return true;
}

}  // namespace

UrlOpener::UrlOpener() : schemes_{"http", "https", "mailto", "tel", "itms", "itms-apps"}, handler_(openOutside) {}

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
  handler_ = handler ? std::move(handler) : Handler(openOutside);
  return previous;
}

UrlOpenRecorder::UrlOpenRecorder()
    : previous_(UrlOpener::shared().setHandler([this](const std::string& url) {
        opened.push_back(url);
        return true;
      })) {}

UrlOpenRecorder::~UrlOpenRecorder() { UrlOpener::shared().setHandler(std::move(previous_)); }

}  // namespace platform::ui
