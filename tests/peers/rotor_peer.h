#pragma once
// The ad mediation server: "/getInfo.php" answers an application key's
// configuration (the JSON object format, or the older array format), and
// "/exmet.php" (impressions) and "/exclick.php" (clicks) record metric pings,
// and "/custom.php" answers a house ad's description, whose picture, click
// ping and landing page it serves under "/house/". It can also fail with a
// status, hold a reply back, or answer garbage. Requests missing a required
// parameter, or carrying one it does not know, are refused with 400.

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/reply_gate.h"
#include "tests/peers/service_peer.h"

namespace peers {

class RotorPeer : public ServicePeer {
 public:
  // FailHoldingBody answers the failure status at once and holds its body
  // back like Hang.
  enum class Mode { NewFormat, Legacy, Fail, Hang, Garbage, FailHoldingBody };
  struct Request {
    std::string path;
    std::map<std::string, std::string> params;
    // Empty when the request was well formed; else what was wrong.
    std::string problem;
  };

  RotorPeer();
  ~RotorPeer() override;

  std::string name() const override { return "rotor"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;

  // What "/getInfo.php" answers next.
  void setMode(Mode mode);
  // The body served in NewFormat and Legacy modes.
  void setConfigBody(const std::string& body);
  // The status of Fail mode (500 by default).
  void setFailStatus(int status);
  // Lets every held-back reply go (with a 503); later Hang requests are answered at once.
  void releaseHanging();

  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& path) const;

  // The house ad served by "/custom.php"; "{base}" stands for the address the
  // request came to ("http://127.0.0.1:<port>").
  void setHouseAdBody(const std::string& body);
  // What "/custom.php" answers: 200 with the description, or this status.
  void setHouseAdStatus(int status);

  // A configuration in each format with one ration per given network (the
  // new format also rations house ads).
  static std::string newFormatBody();
  static std::string legacyBody();
  // The new format with one network alone, so that every request goes to it:
  // "house" (house ads), "adkite" or "lumen"; nullopt for any other name.
  // Playing by hand, the setting "mediation" names the one the peer serves.
  static std::optional<std::string> soleNetworkBody(const std::string& network);
  static constexpr const char* kMediationSetting = "mediation";
  // A banner-image house ad that opens its landing page in the in-app browser.
  static std::string houseAdBody();
  // The colour of the house banner's picture (its frame is dark blue).
  static constexpr unsigned char kBannerRGB[3] = {255, 140, 0};

 private:
  mutable std::mutex mu_;
  ReplyGate gate_;
  Mode mode_ = Mode::NewFormat;
  std::string body_;
  int failStatus_ = 500;
  std::string houseAd_;
  int houseAdStatus_ = 200;
  std::vector<Request> requests_;
};

}  // namespace peers
