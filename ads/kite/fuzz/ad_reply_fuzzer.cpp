// What the ad server and its script send the banner: a command URL of the
// script page (first line), then an ad reply's header lines ("Name: value"),
// read into an ad object stand-in, with the ad-size text on its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/request/KiteAdFetcher.h"

namespace {

struct Sink : KiteAdFetcherDelegate {
  void addTrackingURLs(const std::vector<std::string>& urls) override { n += urls.size(); }
  void addClickTrackingURLs(const std::vector<std::string>& urls) override { n += urls.size(); }
  void setRefreshRate(double) override {}
  void setRequestedOrientation(int) override {}
  void setIsMediating(bool m) override { mediating = m; }
  bool isMediating() const override { return mediating; }
  void setAdDebugDialog(const std::optional<std::string>&) override {}
  void setNewAdSize(platform::ui::Size) override {}
  void handleResponseWithBaseURL(const std::string&, const std::string&) override {}
  void didFailToReceiveAdWithError(const platform::Error&) override {}
  size_t n = 0;
  bool mediating = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string url = text.substr(0, cut);
  if (auto command = KiteNotification::notificationFromURL(url)) (void)command->description();

  platform::net::HTTPHeaders headers;
  size_t at = cut == std::string::npos ? text.size() : cut + 1;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) headers.add(line.substr(0, colon), line.substr(colon + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // That one only stores its number in the user defaults (a file).
  headers.remove("X-Kite-Interstitial-Timeout");
  Sink sink;
  KiteAdFetcher fetcher(&sink);
  fetcher.processHTTPHeaders(&headers);
  (void)KiteAdFetcher::parseSizeFromResponseHeader(url);
  return 0;
}
