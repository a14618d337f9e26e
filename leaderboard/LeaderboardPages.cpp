/*
 * Builds the strings the leaderboard screen shows or sends, as pure functions of their arguments
 * and of what LeaderboardUtil reports. The local page escapes every player-supplied text through
 * escapeHTML, and names are first fitted to 15 UTF-16 units. The global request signs its query
 * with the mode's key. The error and offline pages pick their notice by the failed load's code.
 * readPromotionXml scans start tags only, with decodeEntities and isNameChar, and stops at the
 * first malformed tag.
 */
#include "leaderboard/LeaderboardPages.h"

#include <cctype>
#include <optional>

#include "leaderboard/LeaderboardUtil.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"

namespace leaderboard {

// Works one character at a time, so an entity already in the text is escaped again: "&lt;" becomes
// "&amp;lt;".
std::string escapeHTML(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Counts UTF-16 units, so a character outside the basic plane counts twice. A name of 15 or more
// units is cut to exactly 15, and a shorter one gets 15 minus its length in blanks: "Ann" gains
// 12.
std::string fitName(const std::string& name) {
  const size_t units = platform::utf16Length(name);
  if (units >= 15) return platform::utf16Prefix(name, 15);
  return name + std::string(15 - units, ' ');
}

// The fitted name, escaped; the blanks inside it do not break, so a name of
// two words stays on one line and its row one line high (the padding after
// it stays blanks).
std::string nameCellText(const std::string& name) {
  const std::string fitted = fitName(name);
  // The trailing padding is split off before escaping, so only the name's own blanks become
  // &nbsp;. An all-blank result, from an empty name, is returned as fitted. Escaping happens after
  // fitting, so entities never count against the 15 units.
  const size_t end = fitted.find_last_not_of(' ');
  if (end == std::string::npos) return fitted;
  std::string out;
  for (char c : escapeHTML(fitted.substr(0, end + 1))) out += c == ' ' ? std::string("&nbsp;") : std::string(1, c);
  return out + fitted.substr(end + 1);
}

std::string localPageHtml(const LeaderboardUtil& util, int32_t mode, const platform::Array& table,
                          const platform::Array& highlightKeys, bool tight) {
  std::string page =
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"> \n <head runat=\"server\"> \n <title></title> \n";
  page += util.IsLandscape() ? " <link rel=\"stylesheet\" type=\"text/css\" href=\"scores-h.css\"> \n"
                             : " <link rel=\"stylesheet\" type=\"text/css\" href=\"scores-v.css\"> \n";
  page += tight ? "</head><BODY class=\"tight\"" : "</head><BODY";
  page +=
      " TOPMARGIN=\"0\" LEFTMARGIN=\"0\" MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\" hspace=\"0\" vspace=\"0\">";
  page += "<table width=\"98%\" cellpadding=\"3\" cellspacing=\"0\" border=\"0\">";
  page +=
      "<tr><td colspan=\"4\" align=\"center\"><table width=\"100%\" "
      "style=\"border-style:None;border-collapse:collapse;\" cellspacing=\"0\" border=\"0\">";
  page += "<tr style=\"height:24px\" class=\"scorehd\"><td align=\"center\" colspan=\"5\">" +
          escapeHTML(util.GetGameTitle(mode)) + "</td></tr>";
  // Shows at most ten rows. The rank is the row's position, so the array must already be sorted
  // best first, as submitScore keeps it.
  const size_t rows = std::min<size_t>(table.size(), 10);
  for (size_t i = 0; i < rows; ++i) {
    const platform::Value& row = table[i];
    bool highlighted = false;
    // A row is highlighted when its string highlightkey equals any string in highlightKeys; a row
    // without one never is.
    if (row["highlightkey"].isString())
      for (const auto& key : highlightKeys)
        if (key.isString() && key.string() == row["highlightkey"].string()) highlighted = true;
    page += "<tr" + std::string(highlighted ? " bgcolor='yellow'" : "") +
            " class=\"scorerow\"><td style=\"width:10%; border-bottom:1px solid Black;\"> " + std::to_string(i + 1) +
            " </td>";
    page += "<td style=\"width:40%; border-bottom:1px solid Black;\"> " + nameCellText(row["name"].asString("")) +
            " </td>";
    page += "<td align=\"right\" style=\"width:25%; border-bottom:1px solid Black;\">\n" +
            std::to_string(row["score"].asInt());
    // A missing or non-date value gives an empty cell, and slashes in the short date become dots.
    std::string date = row["date"].isDate() ? platform::dates::shortDateString(row["date"].date()) : "";
    for (char& c : date)
      if (c == '/') c = '.';
    page += "</td><td align=\"right\" style=\"width:25%; border-bottom:1px solid Black;\">" + escapeHTML(date) +
            "</td></tr>";
  }
  page += "</td></tr></table></body></html>";
  return page;
}

std::string stamperText(const std::string& stamp) { return LeaderboardUtil::stampKey(stamp); }

GlobalRequest globalRequest(const std::string& serverBaseUrl, const std::string& gameId, const std::string& gameKey,
                            const std::optional<std::string>& stamp, int32_t lastScore, bool lastModeOnView) {
  GlobalRequest r;
  r.query = "GameId=" + gameId;
  // The score is sent only when all three hold: the viewed mode is the last played one, a stamp
  // was stored, and the last score is nonzero. Otherwise the board is only viewed.
  if (lastModeOnView && stamp && lastScore != 0) {
    r.query += "&stamper=" + stamperText(*stamp) + "&VMode=ScoreSubmit&Stat1Value=" + std::to_string(lastScore);
    r.submitsScore = true;
  } else {
    r.query += "&VMode=ViewScore";
  }
  // The key goes into the hash but never into the URL. With gameId "G", the view query is
  // "GameId=G&VMode=ViewScore", and the URL is the base, "/TavBoard.aspx?Data=", the hex digest,
  // "&" and that same query.
  r.signature = platform::crypto::md5Hex(r.query + gameKey);
  r.url = serverBaseUrl + "/TavBoard.aspx?Data=" + r.signature + "&" + r.query;
  return r;
}

GlobalRequest globalRequest(const LeaderboardUtil& util, bool submit) {
  const int32_t mode = util.getModeView();
  // With no server URL, the result starts at "/TavBoard.aspx".
  return globalRequest(util.ServerBaseUrl().value_or(""), util.GetGameId(mode), util.GetGameKey(mode),
                       util.getGameStamp(), util.getLastGameScore(), submit && util.getLastGameMode() == mode);
}

std::string errorPageHtml(long code, bool landscape) {
  std::string page = std::string("<html><link rel=\"stylesheet\" type=\"text/css\" href=\"") +
                     (landscape ? "moregames-h.css" : "moregames-v.css") +
                     "\"><BODY TOPMARGIN=\"0\" LEFTMARGIN=\"0\" MARGINWIDTH=\"0\" MARGINHEIGHT=\"0\" hspace=\"0\" "
                     "vspace=\"0\">";
  // Code -1009 gets the Wi-Fi notice; every other code gets the unreachable notice.
  if (code == -1009) {
    page +=
        "<table cellspacing=\"0\" width=\"305\" border=\"0\"><tr class=\"scorerow\"><td width=\"35px\">&nbsp;</td>"
        "<td align=\"center\"><br><br><br><b> This feature requires a connection to a Wi-Fi network. </td>"
        "<td width=\"35px\">&nbsp;</td></tr></table></center></body></html>";
  } else {
    page +=
        "<table cellspacing=\"0\" width=\"305\" border=\"0\"><tr class=\"scorerow\"><td width=\"35px\">&nbsp;</td>"
        "<td align=\"center\"><br><br>The game was unable to reach the Tavrelon Global Leaderboard.  Please try "
        "again later.</td><td width=\"35px\">&nbsp;</td></tr></table></center></body></html>";
  }
  return page;
}

std::string offlineMoreGamesHtml(std::string page, long code) {
  const char* notice = code == -1009 ? "You are offline." : "The game's server cannot be reached.";
  // Replaces the text between the first '>' after the first class="offline" and the next '<'. So
  // <p class="offline">old</p> keeps its tags and gets the notice. If any of the three is missing,
  // the page comes back unchanged.
  const size_t mark = page.find("class=\"offline\"");
  const size_t start = mark == std::string::npos ? mark : page.find('>', mark);
  const size_t end = start == std::string::npos ? start : page.find('<', start);
  if (end == std::string::npos) return page;
  return page.replace(start + 1, end - start - 1, notice);
}

std::string resourceBaseURL(const std::string& resourcePath) {
  std::string path;
  for (char c : resourcePath) {
    if (c == '/')
      path += "//";
    else if (c == ' ')
      path += "%20";
    else
      path += c;
  }
  return "file:/" + path + "//";
}

platform::ui::Color colorWithHexString(std::string_view text) {
  // Upper-casing first lets the 'A'-based digit arithmetic below serve lowercase input, and lets
  // the "0X" check match "0x".
  std::string s = platform::toUpperAscii(platform::trimBlanks(text));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  while (!s.empty() && (s.front() == '\n' || s.front() == '\r')) s.erase(s.begin());
  if (s.rfind("0X", 0) == 0) s = s.substr(2);
  const platform::ui::Color grey{154 / 255.f, 154 / 255.f, 154 / 255.f, 1};
  // Only the first six characters are read, as RR GG BB, and anything after them is ignored. Fewer
  // than six, or a non-hex digit among them, gives the grey, which is itself 9A9A9A (0x9A is 154).
  if (s.size() < 6) return grey;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = s[i * 2 + j];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return grey;
      v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
    }
    parts[i] = v;
  }
  return {parts[0] / 255.f, parts[1] / 255.f, parts[2] / 255.f, 1};
}

namespace {

// Only the five named entities are decoded: "a&amp;b" gives "a&b". Anything else between '&' and
// the next ';', numeric references included, is copied with its '&' and ';'. An '&' with no later
// ';' copies the rest unchanged.
std::string decodeEntities(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    const size_t end = v.find(';', i);
    if (end == std::string_view::npos) {
      out += v.substr(i);
      break;
    }
    const std::string_view name = v.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else out += std::string(v.substr(i, end - i + 1));
    i = end;
  }
  return out;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

}  // namespace

std::vector<PromoElement> readPromotionXml(std::string_view xml) {
  std::vector<PromoElement> out;
  size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    ++i;
    if (i >= xml.size()) break;
    // A comment runs to "-->", so a '>' inside it does not end it; declarations and end tags end
    // at the first '>'. An unterminated one ends the reading.
    if (xml[i] == '?' || xml[i] == '!' || xml[i] == '/') {
      // Declarations, comments and end tags carry nothing we read.
      const size_t end = xml.substr(i, 3) == "!--" ? xml.find("-->", i) : xml.find('>', i);
      if (end == std::string_view::npos) break;
      i = end + 1;
      continue;
    }
    PromoElement e;
    while (i < xml.size() && isNameChar(xml[i])) e.name += xml[i++];
    // A '<' not followed by a name character, as in "< a", ends the reading with what was
    // collected so far.
    if (e.name.empty()) break;
    for (;;) {
      while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
      // A malformed attribute returns at once and drops the element being read, so an element is
      // kept only when its tag closes.
      if (i >= xml.size()) return out;
      if (xml[i] == '>' || xml[i] == '/') break;
      std::string attr;
      while (i < xml.size() && isNameChar(xml[i])) attr += xml[i++];
      while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
      if (attr.empty() || i >= xml.size() || xml[i] != '=') return out;
      ++i;
      while (i < xml.size() && std::isspace(static_cast<unsigned char>(xml[i]))) ++i;
      if (i >= xml.size() || (xml[i] != '"' && xml[i] != '\'')) return out;
      const char quote = xml[i++];
      const size_t end = xml.find(quote, i);
      if (end == std::string_view::npos) return out;
      // A repeated attribute keeps its last value. A value ends at its own quote kind, so the
      // other kind may appear inside it.
      e.attributes[attr] = decodeEntities(xml.substr(i, end - i));
      i = end + 1;
    }
    // Both "/>" and ">" end at the next '>'. Text between tags is never read.
    const size_t close = xml.find('>', i);
    if (close == std::string_view::npos) return out;
    i = close + 1;
    out.push_back(std::move(e));
  }
  return out;
}

// A title of seven characters or fewer gives the empty string; "abcdefgXYZ" gives "XYZ".
std::string promotionLink(const std::string& title) { return title.size() > 7 ? title.substr(7) : std::string(); }

}  // namespace leaderboard
