/*
 * Tests the leaderboard's page-building and parsing helpers on fixed inputs: the local score
 * table's HTML, fitting names to fifteen characters, the global board request with its signed
 * query, error pages, the resource base URL, hex colours, promotion XML and promotion links. Each
 * test calls one helper and checks exact values or substrings of its output. Rows built by row()
 * all carry the fixture's fixed time, so their date text is the same on every run.
 */
#include <gtest/gtest.h>

#include "leaderboard/LeaderboardPages.h"
#include "leaderboard/tests/leaderboard_fixture.h"
#include "platform/crypto/crypto.h"

namespace {

using leaderboard_test::LeaderboardFixture;
using leaderboard_test::settings;

using LeaderboardPagesTest = LeaderboardFixture;

// Builds one stored score entry. The highlight key is set only when one is given, so rows made
// without a key can never match a highlight.
platform::Value row(const std::string& name, int score, const std::string& key = "") {
  platform::Dictionary d{{"name", name}, {"score", score}, {"date", platform::Date{leaderboard_test::kNow}}};
  if (!key.empty()) d.set("highlightkey", key);
  return d;
}

// Counts overlapping matches, because each search resumes one character after the last hit:
// count("aaa", "aa") is 2.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(LeaderboardPagesTest, LocalPageEscapesNamesHighlightsAndShowsTenRows) {
  LeaderboardUtil util(settings());
  platform::Array table{row("<script>x</script>&\"'", 300, "K1"), row("Al", 250, "K2")};
  // Together with the two named rows this makes 25 rows, so the check for exactly ten score rows
  // shows that the page cuts the list.
  for (int i = 0; i < 23; ++i) table.push_back(row("Filler", 100 - i));
  // Only "K1" is highlighted, and only the first row carries it, so exactly one yellow row is
  // expected.
  const std::string page = leaderboard::localPageHtml(util, 0, table, platform::Array{"K1"});

  EXPECT_EQ(std::string::npos, page.find("<script>"));
  // The 21-character name is cut to its first 15 characters, which drops the trailing &, " and ',
  // so only the angle brackets are escaped here.
  EXPECT_NE(std::string::npos, page.find("&lt;script&gt;x&lt;/s"));  // cut to 15 characters, then escaped
  EXPECT_NE(std::string::npos, page.find("> Al" + std::string(13, ' ') + " </td>"));  // padded to 15
  EXPECT_EQ(10u, count(page, "class=\"scorerow\""));
  EXPECT_EQ(1u, count(page, "bgcolor='yellow'"));
  EXPECT_NE(std::string::npos, page.find("<tr bgcolor='yellow' class=\"scorerow\"><td style=\"width:10%; border-bottom:1px solid Black;\"> 1 </td>"));
  EXPECT_NE(std::string::npos, page.find("<tr class=\"scorerow\"><td style=\"width:10%; border-bottom:1px solid Black;\"> 2 </td>"));
  EXPECT_NE(std::string::npos, page.find(">\n300</td>"));
  EXPECT_NE(std::string::npos, page.find("href=\"scores-v.css\""));
  EXPECT_NE(std::string::npos, page.find(">Title0</td></tr>"));
  EXPECT_EQ(std::string::npos, page.find("/2010"));  // dates with dots
  EXPECT_TRUE(page.ends_with("</td></tr></table></body></html>"));
}

TEST_F(LeaderboardPagesTest, NamesAreFittedToFifteenCharacters) {
  EXPECT_EQ("Bob" + std::string(12, ' '), leaderboard::fitName("Bob"));
  EXPECT_EQ("ABCDEFGHIJKLMNO", leaderboard::fitName("ABCDEFGHIJKLMNOPQRST"));
  EXPECT_EQ(std::string(15, ' '), leaderboard::fitName(""));
  // In the cell, a name's own blanks do not break; its padding stays blanks.
  EXPECT_EQ("Ann&nbsp;Marie&nbsp;Li" + std::string(3, ' '), leaderboard::nameCellText("Ann Marie Li"));
  EXPECT_EQ("A&nbsp;&amp;&nbsp;B" + std::string(10, ' '), leaderboard::nameCellText("A & B"));
  EXPECT_EQ(std::string(15, ' '), leaderboard::nameCellText(""));
}

// Only the first case submits. Each later case changes one input (mode not on view, a zero score,
// no stamp), and that change alone turns the request into a plain view.
TEST_F(LeaderboardPagesTest, GlobalRequestSubmitsOnlyTheLastGameOfTheViewedMode) {
  struct Case {
    bool lastModeOnView;
    std::optional<std::string> stamp;
    int score;
    std::string query;
  } cases[] = {
      {true, "2010-11-18 12:34:56 +0000", 150, "GameId=GID000&stamper=201001101812345610000&VMode=ScoreSubmit&Stat1Value=150"},
      {false, "2010-11-18 12:34:56 +0000", 150, "GameId=GID000&VMode=ViewScore"},
      {true, "2010-11-18 12:34:56 +0000", 0, "GameId=GID000&VMode=ViewScore"},
      {true, std::nullopt, 150, "GameId=GID000&VMode=ViewScore"},
  };
  for (const auto& c : cases) {
    auto r = leaderboard::globalRequest("http://h:1", "GID000", "secret", c.stamp, c.score, c.lastModeOnView);
    EXPECT_EQ(c.query, r.query);
    // The signature is the MD5 hex of the query followed by the secret. The URL carries the
    // signature and the query, and the next check shows the secret itself never appears in it.
    EXPECT_EQ(platform::crypto::md5Hex(c.query + "secret"), r.signature);
    EXPECT_EQ("http://h:1/TavBoard.aspx?Data=" + r.signature + "&" + c.query, r.url);
    EXPECT_EQ(std::string::npos, r.url.find("secret"));
  }
}

TEST_F(LeaderboardPagesTest, GlobalRequestReadsTheStoredGame) {
  LeaderboardUtil util(settings());
  util.setModeView(0);
  // The view mode (0) and the last game's mode (1) differ, so nothing is submitted. Making them
  // equal at 85 enables submission.
  util.setLastGameMode(1);  // a strikes game finished, the classic board on view
  util.setGameStamp("2010-11-18 12:34:56 +0000");
  util.setLastGameScore(9);
  EXPECT_FALSE(leaderboard::globalRequest(util, true).submitsScore);
  util.setLastGameMode(0);
  EXPECT_TRUE(leaderboard::globalRequest(util, true).submitsScore);
  // The base address comes from the fixture's settings, not from an argument.
  EXPECT_EQ(0u, leaderboard::globalRequest(util, true).url.find("http://127.0.0.1:2/TavBoard.aspx?Data="));
  // Without the player's press the board is only viewed.
  EXPECT_FALSE(leaderboard::globalRequest(util, false).submitsScore);
  EXPECT_NE(std::string::npos, leaderboard::globalRequest(util, false).query.find("VMode=ViewScore"));
}

TEST_F(LeaderboardPagesTest, ErrorPagesAndBaseURL) {
  // According to these checks, code -1009 gets the Wi-Fi notice and -1004 the unreachable notice.
  // The bool chooses the stylesheet: false gives the -v sheet and true the -h sheet.
  const std::string wifi = leaderboard::errorPageHtml(-1009, false);
  EXPECT_NE(std::string::npos, wifi.find("<b> This feature requires a connection to a Wi-Fi network. </td>"));
  EXPECT_NE(std::string::npos, wifi.find("moregames-v.css"));
  const std::string other = leaderboard::errorPageHtml(-1004, true);
  EXPECT_NE(std::string::npos, other.find("unable to reach the Tavrelon Global Leaderboard.  Please try again later."));
  EXPECT_NE(std::string::npos, other.find("moregames-h.css"));
  // The space is encoded as %20, and each path separator comes out doubled.
  EXPECT_EQ("file:///Applications//A%20B//", leaderboard::resourceBaseURL("/Applications/A B"));
}

TEST_F(LeaderboardPagesTest, ColourReader) {
  const platform::ui::Color grey{154 / 255.f, 154 / 255.f, 154 / 255.f, 1};
  // The list mixes valid spellings of 9a9a9a (0X prefix, surrounding whitespace, lower case) with
  // empty, short and non-hex text. All of them give the same grey, so the fallback grey and a
  // correct parse cannot be told apart here.
  for (const char* text : {"0X9A9A9A", "  9a9a9a \n", "9a9a9a", "", "9a", "0x", "zzzzzz"})
    EXPECT_EQ(grey, leaderboard::colorWithHexString(text)) << text;
  EXPECT_EQ((platform::ui::Color{1, 0, 0, 1}), leaderboard::colorWithHexString("ff0000"));
}

TEST_F(LeaderboardPagesTest, PromotionXmlReader) {
  auto e = leaderboard::readPromotionXml(
      "<?xml version=\"1.0\"?><!-- <Featured ImageUrl='no'/> --><MoreGames><Featured ImageUrl=\"/a.png\" "
      "TargetUrl='http://x/?a=1&amp;b=2' BannerGameBaseId=\"PINPAL\"/>text<Interstitial ImageUrl=\"/b.png\">"
      "</Interstitial></MoreGames>");
  // The comment and the text between elements produce no entries, so three elements come back in
  // document order, and &amp; is decoded in the attribute value.
  ASSERT_EQ(3u, e.size());
  EXPECT_EQ("MoreGames", e[0].name);
  EXPECT_EQ("Featured", e[1].name);
  EXPECT_EQ("http://x/?a=1&b=2", e[1].attributes["TargetUrl"]);
  EXPECT_EQ("PINPAL", e[1].attributes["BannerGameBaseId"]);
  EXPECT_EQ("/b.png", e[2].attributes["ImageUrl"]);
  // Broken documents end the reading without harm.
  for (const char* bad : {"<", "<Featured ImageUrl=\"x", "<Featured ImageUrl=x>", "<<<>>>", "<Featured a", "\x01<\xff"})
    EXPECT_LE(leaderboard::readPromotionXml(bad).size(), 1u) << bad;
}

TEST_F(LeaderboardPagesTest, PromotionLinkSkipsKindAndId) {
  EXPECT_EQ("http://x/y", leaderboard::promotionLink("1PINPALhttp://x/y"));
  EXPECT_EQ("p://x/y", leaderboard::promotionLink("1ABChttp://x/y"));
  EXPECT_EQ("", leaderboard::promotionLink("1ABC"));
}

}  // namespace
