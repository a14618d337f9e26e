#pragma once
// The leaderboard and cross-promotion server.
// - "/TavBoard.aspx?Data=<md5>&GameId=..&(stamper=..&VMode=ScoreSubmit&Stat1Value=N | VMode=ViewScore)":
//   the md5 must be that of the rest of the query followed by the game's key
//   (refused with 403 otherwise); a submission is kept once per (game, stamper);
//   the answer is an HTML board of the game's kept scores (or, when a test
//   says so, a refusal page).
// - "/Other_Games.aspx?GameId=..": an HTML more-games page.
// - "/More_Games.aspx?GameId=..": the cross-promotion XML, and the pictures it names
//   under "/promo/".
// Unknown games and malformed queries get 400.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/reply_gate.h"
#include "tests/peers/service_peer.h"

namespace peers {

class LeaderboardPeer : public ServicePeer {
 public:
  struct Score {
    std::string gameId;
    std::string stamper;
    long value = 0;
  };

  // Game ids and their signing keys from the built bundle's "Leaderboard.plist".
  LeaderboardPeer();
  explicit LeaderboardPeer(std::map<std::string, std::string> keysByGameId);
  ~LeaderboardPeer() override;

  std::string name() const override { return "leaderboard"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override;

  std::vector<Score> scores() const;
  // Board requests: how many came, how many were refused for their signature.
  int boardRequests() const;
  int badSignatures() const;
  // The next `count` board requests are answered `status` with an HTML page,
  // and any score they carry is not kept.
  void refuseBoard(int status, int count = 1);
  // Leaves "Featured" or "Interstitial" out of the XML.
  void setPromotions(bool featured, bool interstitial);
  // Holds the answers of the board and of the more-games page: a request is
  // taken (a board request counted) and then waits here, as at a server that
  // does not answer.
  ReplyGate& pageGate() { return pageGate_; }

  // PNG pictures served as the two promotions (distinct colours).
  static std::string bannerPicture();
  static std::string interstitialPicture();

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> keys_;
  std::vector<Score> scores_;
  int boardRequests_ = 0;
  int badSignatures_ = 0;
  int refuseCount_ = 0, refuseStatus_ = 500;
  bool featured_ = true;
  bool interstitial_ = true;
  ReplyGate pageGate_;
};

}  // namespace peers
