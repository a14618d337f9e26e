#pragma once
// The Lumen ad network's bridge server, under "/AdBridgeServer": the client
// update "/v2/req_js.json" answers the client (the "display" and "driver"
// scripts, ES5 of our own) a device should run, and "/ad/<slot>.zip" the
// zipped content of one ad, which the driver script downloads and unpacks
// (recording "/impression/<slot>" as its tracker, which ad views ping). The
// display page draws a banner's text, which opens the lanes' page
// ("/landing") in the SDK's browser on a tap as a creative's click-through
// does, or for "lmFullScreen" a full-screen ad that plays a looped tone,
// rolls a ball with the device's tilt, links to the lanes' pages ("/landing",
// which links to "/landing/more"), reports its content loaded 1.5 s later and
// offers a menu of one button (the SDK adds Skip, which the page lets close it).
// It checks every request's parameters and headers strictly, gzips the
// update reply when asked to, and can also fail, hold replies back or answer
// garbage. Its zip writer also makes the damaged and hostile archives tests need.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/reply_gate.h"
#include "tests/peers/service_peer.h"

namespace peers {

class LumenPeer : public ServicePeer {
 public:
  enum class Mode { Normal, Fail, Hang, Garbage };
  struct Request {
    std::string path;
    std::map<std::string, std::string> params;
    bool askedForGzip = false;
    bool answeredGzip = false;
    // Empty when the request was well formed; else what was wrong.
    std::string problem;
  };

  // One zip entry. A name ending in "/" is a folder.
  struct ZipEntry {
    ZipEntry(std::string n, std::string d, bool deflated = true, uint32_t mode = 0100644)
        : name(std::move(n)), data(std::move(d)), deflate(deflated), unixMode(mode) {}
    std::string name;
    std::string data;
    bool deflate = true;
    // Unix file mode kept in the entry's attributes (0120777 makes a link).
    uint32_t unixMode = 0100644;
    // The size the headers claim, when it should differ from the data's.
    std::optional<uint32_t> claimedSize;
  };
  static std::string zipArchive(const std::vector<ZipEntry>& entries);

  LumenPeer();
  ~LumenPeer() override;

  std::string name() const override { return "lumen"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;
  // The server URL the SDK is given for a peer served at `baseURL`.
  static std::string serverURL(const std::string& baseURL) { return baseURL + "/AdBridgeServer"; }

  // What "/v2/req_js.json" answers next.
  void setMode(Mode mode);
  void setFailStatus(int status);
  // Fails this many update requests (with the fail status) before answering.
  void failNextRequests(int count);
  // The client offered (a device already running it gets no source).
  void setClientVersion(const std::string& version);
  void setDisabled(bool disabled);
  // Replaces the whole update reply body.
  void setReplyBody(const std::optional<std::string>& body);
  void releaseHanging();

  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& path) const;

  // The client scripts served, and the update reply for a version.
  static std::string driverScript();
  static std::string displayScript();
  static std::string landingPage(bool more);
  static std::string updateReply(const std::string& clientVersion, bool withSource, bool disabled);
  // The content package of one ad. The full-screen slot's ad also carries
  // "theme.wav", which its page plays looped while it shows.
  static constexpr const char* kFullScreenSlot = "lmFullScreen";
  static constexpr double kThemeHz = 1000;
  static std::string adPackage(const std::string& slot);
  static std::string themeSound();

 private:
  mutable std::mutex mu_;
  ReplyGate gate_;
  Mode mode_ = Mode::Normal;
  int failStatus_ = 500;
  int failCount_ = 0;
  std::string clientVersion_ = "1.0";
  bool disabled_ = false;
  std::optional<std::string> replyBody_;
  std::vector<Request> requests_;
};

}  // namespace peers
