#pragma once
// Opens store links for the leaderboard. The platform has no URL opener yet, so
// the leaderboard takes one here; the default just logs the request.

#include <string>
#include <vector>

namespace leaderboard {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool openURL(const std::string& url) = 0;
};

// Logs each request on standard error and reports it as not opened.
class LoggingUrlOpener final : public UrlOpener {
 public:
  bool openURL(const std::string& url) override;
};

// Keeps every URL asked for (tests).
class RecordingUrlOpener final : public UrlOpener {
 public:
  bool openURL(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

}  // namespace leaderboard
