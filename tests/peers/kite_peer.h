#pragma once
// The AdKite ad server. Its tracking endpoint "/track/<a>/<b>" records each
// ping and answers as its query asks: "answer" ok (200 with a pixel), empty
// (204), error (the "status" given, 500 by default), store (a redirect to an
// application-store link) or redirect ("hops" more http redirects, then the
// "then" answer). It checks that a ping is a GET without a body, that its
// answer is one it knows, and that no URL is pinged twice.
//
// Its mediation side: "/mediation/<slot>" answers a mediation response (the
// JSON configuration set for the slot, with "X-Kite-Mediation: true"; 404 for
// an unknown slot), and the mediation pings "/nofill", "/imp" and "/clk" are
// recorded like tracking pings and answered 204, after checking that each
// carries its parameters, that every placeholder was filled, that the
// sequence number and session id are numbers, the refresh flag 0 or 1 and the
// exit codes and durations lists of whole numbers.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/request_line.h"
#include "tests/peers/service_peer.h"

namespace peers {

class KitePeer : public ServicePeer {
 public:
  // The creative of slots that ask for nothing special, from the setting
  // "kite-creative" (service_peers --kite-creative=NAME): NAME is one of our
  // MRAID ads (mraid/ads/NAME.html, strike_lanes when unset), or
  // "hostile/NAME" a misbehaving page of HostilePeer::creative, whose pictures
  // this server then answers too (/hostile/picture). An unknown one throws.
  static constexpr const char* kCreativeSetting = "kite-creative";
  KitePeer();

  struct Ping {
    std::string path;
    std::string query;
    std::string userAgent;
    // Empty when the ping was well formed; else what was wrong.
    std::string problem;
  };

  // The store link the "store" answer redirects to.
  static constexpr const char* kStoreLink = "itms-apps://itunes.example/app/id1";

  std::string name() const override { return "kite"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;

  // The ad side: "/sdk-core-v40.js" is a script of our own that builds ad
  // URLs "/ad/<slot>?<parameters>" (slot "kite-silent": it never answers;
  // "kite-throw": it throws; "kite-invalid": it answers invalidRequest;
  // "kite-errors": its URL answer carries "errors"). "/ad/<slot>" checks the
  // parameters and answers, with its "X-Kite-" headers and an impression URL
  // of its own, the server's creative (by default the MRAID ad
  // mraid/ads/strike_lanes.html: a banner that expands, then offers to open
  // its landing page or to close); slots
  // "kite-400", "kite-404", "kite-500" answer those statuses, "kite-blank"
  // white space, "kite-latin1" a body that is not UTF-8, "kite-mediation"
  // the default mediation response (to be kept an hour), "kite-mediate" that
  // response in the wrong content type,
  // "kite-mraid" the MRAID banner of "/adweb/banner", "kite-mraid-<name>" our
  // MRAID ad mraid/ads/<name>.html, "kite-link" a plain banner linking to
  // "/adweb/landing", "kite-tap" one that goes there from its tap handler,
  // "kite-pings" that link banner after three redirects, each answer with 20
  // impression and 20 click URLs "/track/{imp,clk}/p<hop>-<i>".
  struct AdRequest {
    std::string slot;
    std::map<std::string, std::string> params;
    std::string problem;  // empty when the parameters passed
  };
  std::vector<AdRequest> adRequests() const;
  size_t scriptRequests() const;
  // The "If-Modified-Since" of each script request ("" where there was none).
  std::vector<std::string> scriptConditions() const;
  // The script is last modified at kScriptLastModified; a request whose
  // "If-Modified-Since" is exactly that date gets 304 without a body, as a
  // server that matches dates exactly answers.
  static constexpr const char* kScriptLastModified = "Sat, 12 Dec 2026 10:00:00 GMT";
  size_t scriptNotModified() const;
  // Every script request answers this status (0: the script as above).
  void setScriptStatus(int status);
  // The "X-Kite-Refresh-Rate" of the creatives ("" leaves it out); 60 at first.
  void setRefreshRate(const std::string& seconds);
  // The impression URLs the creatives carry name "/track/imp/<n>".
  static std::string checkAdParameters(const std::map<std::string, std::string>& params);

  // The configuration "/mediation/<slot>" answers (JSON text).
  void setMediationConfig(const std::string& slot, const std::string& json);

  // The answer of slot "kite-scripted", set by the test: its status, headers
  // (besides the refresh rate every creative carries) and body; any number
  // of impression and click URLs "/track/{imp,clk}/s<n>-<i>" may be listed.
  struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "text/html";
    std::string body;
    size_t impressionURLs = 0;
    size_t clickURLs = 0;
  };
  void setScriptedReply(ScriptedReply reply);

  // Ad pages: "/adweb/<name>" answers the page set for the name (a banner,
  // landing and page "mraid.js" are there from the start) or else our MRAID ad
  // mraid/ads/<name>.html, and "/mraid/v1/<file>" the SDK's MRAID
  // implementations (banner, interstitial and expanded banner: the kind's
  // mraid/mraid_app_*.js followed by mraid/mraid_core.js; any other file is
  // 404). Each request is logged with whether a page's "mraid.js" came with
  // its referer.
  void setAdPage(const std::string& name, const std::string& html);
  // Requests of ad pages and MRAID scripts, by path, with their referers.
  std::vector<std::pair<std::string, std::string>> adWebRequests() const;

  // Back to a fresh server's state: nothing recorded, every setting as at the start.
  void reset();

  std::vector<Ping> pings() const;
  // Pings whose path and query ("/track/a/b?answer=ok") equal `target`.
  size_t pingCount(const std::string& target) const;

 private:
  void mountAdSide(httplib::Server& server, RequestLog& log);
  // Records the ping with its checks (plus "once") and logs it; true when it passed.
  bool record(Ping ping, Checks checks, const httplib::Request& req, RequestLog& log);

  mutable std::mutex mu_;
  std::vector<Ping> pings_;
  std::map<std::string, std::string> mediationConfigs_;
  std::map<std::string, std::string> adPages_;
  std::vector<std::pair<std::string, std::string>> adWebRequests_;
  void mountAdWeb(httplib::Server& server, RequestLog& log);
  std::vector<AdRequest> adRequests_;
  size_t scriptRequests_ = 0;
  size_t scriptNotModified_ = 0;
  int scriptStatus_ = 0;
  std::vector<std::string> scriptConditions_;
  std::string refreshRate_ = "60";
  ScriptedReply scripted_;
  std::string creative_;
  bool hostileCreative_ = false;
};

}  // namespace peers
