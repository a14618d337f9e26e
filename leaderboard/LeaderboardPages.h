#pragma once
// The texts the leaderboard screen builds: the local score page, the signed
// global board request, the error pages, and the readers of the server's
// cross-promotion answers.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

class LeaderboardUtil;

namespace leaderboard {

// & < > " ' as entities: player names come from a text field.
std::string escapeHTML(std::string_view text);
// Padded with blanks, or cut, to 15 characters.
std::string fitName(const std::string& name);

// The name as the local page's name cell shows it: fitted, escaped, its own
// blanks as no-break spaces.
std::string nameCellText(const std::string& name);

// The local page of `mode` with the first ten rows of `table`; rows whose
// "highlightkey" is in `highlightKeys` are drawn highlighted. `tight` closes
// the rows up, for the shorter place under an offered SUBMIT button.
std::string localPageHtml(const LeaderboardUtil& util, int32_t mode, const platform::Array& table,
                          const platform::Array& highlightKeys, bool tight = false);

// The game stamp with "-" -> "0", "+" -> "1", ":" and " " removed.
std::string stamperText(const std::string& stamp);

struct GlobalRequest {
  std::string query;      // unsigned, not percent-encoded
  std::string signature;  // md5 hex of query + the mode's key
  std::string url;
  bool submitsScore = false;
};
// The request of the global board for the stored leaderboard state. Only the
// player's press of SUBMIT TO GLOBAL (`submit`) sends the last game's score;
// any other load of the board only views it.
GlobalRequest globalRequest(const LeaderboardUtil& util, bool submit);
// The same from its parts (the key is used for the signature only).
GlobalRequest globalRequest(const std::string& serverBaseUrl, const std::string& gameId, const std::string& gameKey,
                            const std::optional<std::string>& stamp, int32_t lastScore, bool lastModeOnView);

// The page shown when a load failed with `code` (never for -999).
std::string errorPageHtml(long code, bool landscape);
// The bundle's offline more-games page after a load that failed with `code`:
// its notice says the player is offline only when there was no connection;
// otherwise that the game's server could not be reached.
std::string offlineMoreGamesHtml(std::string page, long code);
// "file:/" + the path with "/" doubled and blanks as %20, then "//".
std::string resourceBaseURL(const std::string& resourcePath);

// "9a9a9a", " 0X9A9A9A " -> the colour; a text without six hex digits gives
// the screen's grey.
platform::ui::Color colorWithHexString(std::string_view text);

// One start tag of the cross-promotion XML.
struct PromoElement {
  std::string name;
  std::map<std::string, std::string> attributes;
};
// Start tags in document order; malformed parts end the reading, never crash.
std::vector<PromoElement> readPromotionXml(std::string_view xml);

// The link a promotion button's title carries: everything from index 7.
std::string promotionLink(const std::string& title);

}  // namespace leaderboard
