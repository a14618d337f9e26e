#pragma once
// Opening a URL in another application, as the phone's application object
// does: one opener for the process, which can open the schemes on its
// allow-list and hands each URL it opens to its handler. The default handler
// gives http, https and mailto links to the desktop's opener (xdg-open) when
// the program shows a window on a display; elsewhere (headless, scripted and
// test runs) it logs the request and answers that nothing was opened. Tests
// put a UrlOpenRecorder in its place.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ui {

class UrlOpener {
 public:
  // Answers whether the URL was opened.
  using Handler = std::function<bool(const std::string& url)>;

  static UrlOpener& shared();

  // Schemes are compared without regard to case. The default list: http,
  // https, mailto, tel, itms and itms-apps.
  void setAllowedSchemes(std::vector<std::string> schemes);
  std::vector<std::string> allowedSchemes() const;

  // Whether the URL has a scheme on the allow-list.
  bool canOpenURL(const std::string& url) const;
  // Hands the URL to the handler when it can be opened; otherwise answers
  // false without calling the handler.
  bool openURL(const std::string& url);

  // Replaces the handler (an empty one restores the logging default) and
  // returns the one it replaced.
  Handler setHandler(Handler handler);

 private:
  UrlOpener();

  mutable std::mutex mutex_;
  std::vector<std::string> schemes_;
  Handler handler_;
};

// While it lives, the shared opener's handler keeps every URL opened here and
// answers that it was opened; the previous handler comes back when it goes.
// The allow-list still applies.
class UrlOpenRecorder {
 public:
  UrlOpenRecorder();
  ~UrlOpenRecorder();
  UrlOpenRecorder(const UrlOpenRecorder&) = delete;
  UrlOpenRecorder& operator=(const UrlOpenRecorder&) = delete;

  std::vector<std::string> opened;

 private:
  UrlOpener::Handler previous_;
};

}  // namespace platform::ui
