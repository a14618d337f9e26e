#pragma once
// The engagement (rewards) service: API server, portal server and ad server on
// one address. It reads every form body and query strictly, checks the "z"
// timestamp and the HMAC-SHA256 "sig" of API requests with its signing key,
// and answers JSON: session start (with player, forecast and the server's
// switches), session end (204), update, errors, batched event sync, single
// events, the user, awards, opt-out, install transactions, and the activity,
// claim and portal pages (each answering the SDK's command bridge), and the
// movie clip at "/v5/media/clip.mp4". It keeps each player as the service
// would: the session start names the player by the login it gave the device
// before (or makes a new one), an action earns the achievement of its name
// once and its points add up, the forecast offers only what is still to earn,
// and the next activity, the portal and the player record follow. Tests script
// refusals, failures, a cut connection ("offline") and held or slow replies.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"
#include "tests/peers/reply_gate.h"
#include "tests/peers/service_peer.h"

namespace peers {

class EngagementPeer : public ServicePeer {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  // The game's application id, and the 512-byte key the service signs with in
  // tests. Settings "engagement-app-id" and "engagement-signing-key" (base64)
  // replace them.
  static constexpr const char* kDefaultAppId = "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21";
  // How long an achievement notice stays up before its page closes it.
  static constexpr int kNoticeMilliseconds = 4000;
  static platform::Data testSigningKey();

  // How a session start is answered.
  enum class StartReply { Accept, Refuse, Ineligible };

  struct Request {
    std::string method, path;
    Params params;         // decoded, in order, without "sig"
    std::string problem;   // empty when the request was well formed and signed as required
    bool signedOk = false;
    int status = 0;
  };
  struct Event {
    std::string name;
    uint64_t z = 0;
    std::string sessionId;  // of a sync batch; empty for a single event
    bool batched = false;
  };

  EngagementPeer();
  ~EngagementPeer() override;

  std::string name() const override { return "engagement"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;

  // --- The wire format's reader ----------------------------------------------
  // A form body or query: "&"-separated name=value parts, letters, digits and
  // "_.-," bare, "+" for a space, everything else %XX; names may nest with
  // "[...]". Nullopt (and why) for anything else. An empty text has no parts.
  static std::optional<Params> readForm(std::string_view text, std::string* error = nullptr);
  // The parts of a query sorted by name, then value.
  static std::string sortedQuery(std::string_view query);
  // The "sig" value (before escaping) of a request text under `key`.
  static std::string signatureOf(const platform::Data& key, std::string_view text);
  // The events of a sync body: events[][name] and events[][z] pairs, in order.
  static std::optional<std::vector<Event>> readEvents(const Params& params, std::string* error = nullptr);

  // --- Script -----------------------------------------------------------------
  void setAppId(std::string appId);
  void setSigningKey(platform::Data key);
  // The API server address clients sign with; by default "http://" and the Host header.
  void setServerUrl(std::optional<std::string> url);
  void setStartReply(StartReply reply);
  // The file served as "/v5/media/clip.mp4"; by default the clip the build makes.
  void setClipPath(std::string path);
  // The "ad_forecast" array (JSON text) of session starts; empty for the default.
  void setForecast(std::string jsonArray);
  // The "logging" switch in every JSON reply; nullopt leaves it out.
  void setLogging(std::optional<bool> on);
  // A "cpc_info" object (JSON text) in the next session start reply.
  void setCpcInfo(std::optional<std::string> json);
  // The next `count` API requests are answered `status` (and taken by nobody).
  void failNext(int count, int status);
  // While offline every connection is cut before a reply.
  void setOffline(bool offline);
  // Holds replies back or slows them down.
  ReplyGate& gate() { return gate_; }

  // --- What it saw ---------------------------------------------------------------
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& path) const;
  // Events taken (batched from sync, or single), in arrival order.
  std::vector<Event> events() const;
  // The number of events in each sync batch taken.
  std::vector<size_t> batchSizes() const;
  std::vector<std::string> startedSessions() const;
  std::vector<std::string> endedSessions() const;
  // Why requests were refused.
  std::vector<std::string> refusals() const;
  int requestCount() const;
  // Waits (up to `seconds` of real time) until `count` requests have come in.
  bool waitForRequests(int count, double seconds = 10) const;

 private:
  struct Reply;
  Reply handle(const std::string& method, const std::string& path, const std::string& target,
               const std::string& body, const std::string& host, const std::string& contentType);

  struct Player;

  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  ReplyGate gate_;
  std::string appId_;
  platform::Data key_;
  std::optional<std::string> serverUrl_;
  StartReply startReply_ = StartReply::Accept;
  std::string forecast_;
  std::string clipPath_;
  std::optional<bool> logging_;
  std::optional<std::string> cpcInfo_;
  int failCount_ = 0, failStatus_ = 500;
  bool offline_ = false;
  int nextSession_ = 1;
  std::vector<std::string> openSessions_, started_, ended_;
  std::vector<Request> requests_;
  std::vector<Event> events_;
  std::vector<size_t> batches_;
  std::vector<std::string> refusals_;
  // The players the service knows (by the login it gave each device) and
  // the player of each session.
  std::vector<Player> players_;
  std::map<std::string, size_t> sessionPlayers_;
};

}  // namespace peers
