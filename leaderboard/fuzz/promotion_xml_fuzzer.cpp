// The cross-promotion XML reader on arbitrary bytes, and what the screen makes
// of each start tag: the button title and the link it opens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "leaderboard/LeaderboardPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const leaderboard::PromoElement& e : leaderboard::readPromotionXml(text)) {
    auto attribute = [&](const char* name) {
      auto it = e.attributes.find(name);
      return it == e.attributes.end() ? std::string() : it->second;
    };
    const std::string title = "1" + attribute("BannerGameBaseId") + attribute("TargetUrl");
    leaderboard::promotionLink(title);
  }
  // The colour reader takes short and odd texts too.
  leaderboard::colorWithHexString(text.substr(0, 16));
  return 0;
}
