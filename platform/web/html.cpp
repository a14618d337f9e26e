/*
 * Turns untrusted HTML text into a tree of nodes and back into text. tokenizeHtml walks the source
 * once and hands each start tag, end tag, text run, comment and declaration to a sink, decoding
 * character references through decodeEntities. parseHtml is such a sink: it keeps a stack of open
 * elements, makes a head and a body when first needed, and closes elements implicitly for p, li,
 * table cells and options. Nesting depth and node count are capped while parsing. The destructor
 * needs no recursion, and the serializer cuts off deep content. quirksDoctype reads the first
 * DOCTYPE to set the document's layout mode.
 */
#include "platform/web/html.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/foundation/strings.h"

namespace platform::web {
namespace {

// Characters a page may not produce come out as U+FFFD.
void appendChar(std::string& out, uint32_t cp) {
  // Zero, anything past U+10FFFF and the surrogate range D800–DFFF cannot stand as a character, so
  // "&#xD800;" and "&#0;" both come out as U+FFFD.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  platform::appendUtf8(out, cp);
}

// A name and its code point. kNamed below must stay in plain byte order, capitals before lower
// case (so "Zeta" precedes "aacute"), because that is the order std::string_view's < uses;
// otherwise the lower_bound in decodeEntities misses entries.
struct Named {
  const char* name;
  uint32_t cp;
};
// The named characters of HTML 4 (what pages of the time use), sorted by name.
constexpr Named kNamed[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391}, {"Aring", 0xC5},
    {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7}, {"Chi", 0x3A7}, {"Dagger", 0x2021},
    {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395},
    {"Eta", 0x397}, {"Euml", 0xCB}, {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC},
    {"Iota", 0x399}, {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Omega", 0x3A9},
    {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Phi", 0x3A6}, {"Pi", 0x3A0},
    {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1}, {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE},
    {"Tau", 0x3A4}, {"Theta", 0x398}, {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5},
    {"Uuml", 0xDC}, {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135}, {"alpha", 0x3B1},
    {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27}, {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3},
    {"auml", 0xE4}, {"bdquo", 0x201E}, {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229},
    {"ccedil", 0xE7}, {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663},
    {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4}, {"dArr", 0x21D3},
    {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4}, {"diams", 0x2666}, {"divide", 0xF7},
    {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002},
    {"epsilon", 0x3B5}, {"equiv", 0x2261}, {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC},
    {"exist", 0x2203}, {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4}, {"harr", 0x2194},
    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1}, {"igrave", 0xEC},
    {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208},
    {"iuml", 0xEF}, {"kappa", 0x3BA}, {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x2329}, {"laquo", 0xAB},
    {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C}, {"macr", 0xAF},
    {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212}, {"mu", 0x3BC}, {"nabla", 0x2207},
    {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209},
    {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153},
    {"ograve", 0xF2}, {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297}, {"ouml", 0xF6},
    {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x3C6}, {"pi", 0x3C0},
    {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D},
    {"psi", 0x3C8}, {"quot", 0x22}, {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0xBB},
    {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B},
    {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x161},
    {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2}, {"sim", 0x223C},
    {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9},
    {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234},
    {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB}, {"ugrave", 0xF9},
    {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC}, {"weierp", 0x2118}, {"xi", 0x3BE},
    {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

// Elements that never have content: parseHtml does not push them on its open stack, and
// serializeHtml writes no children or end tag for them.
bool isVoid(std::string_view tag) {
  static constexpr const char* kVoid[] = {"area", "base", "br",    "col",   "embed", "hr",  "img",
                                          "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::any_of(std::begin(kVoid), std::end(kVoid), [&](const char* v) { return tag == v; });
}

// Elements that parseHtml places in the head while no body exists yet.
bool isHeadOnly(std::string_view tag) {
  return tag == "title" || tag == "meta" || tag == "link" || tag == "base" || tag == "style";
}

// Start tags that close an open <p>.
bool closesParagraph(std::string_view tag) {
  // A start tag named here makes parseHtml close the nearest open p, unless a div, td, th, li,
  // body or table is nearer on the stack.
  static constexpr const char* kBlocks[] = {"p",  "div", "ul", "ol", "table", "h1", "h2", "h3", "h4",  "h5",
                                            "h6", "pre", "form", "blockquote", "hr", "dl", "section", "header", "footer"};
  return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const char* v) { return tag == v; });
}

// Bytes that may continue a tag or attribute name. NUL is excluded so that a stray NUL never joins
// a name; the attribute loop then skips it.
bool isNameChar(char c) {
  return c && !std::isspace(static_cast<unsigned char>(c)) && c != '/' && c != '>' && c != '=';
}

}  // namespace

// Copies bytes through until it meets '&'. A numeric reference takes decimal digits, or hex digits
// after x or X, with an optional ';'. A named one takes the run of up to ten letters and digits
// and must match a table name exactly. Anything unrecognised keeps its '&' and scanning resumes at
// the next byte, so "&foo;" comes out unchanged.
std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t start = i + 1;
    if (start < s.size() && s[start] == '#') {
      size_t j = start + 1;
      const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      const size_t digits = j;
      // The value stops growing once it is past 0x10FFFF, though the remaining digits are still
      // consumed. cp is at most 0x10FFFF before each step, so cp*16+15 cannot overflow, and
      // "&#99999999999999999999;" ends as one U+FFFD.
      uint64_t cp = 0;
      while (j < s.size() && (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) : std::isdigit(static_cast<unsigned char>(s[j])))) {
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + (std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : (std::tolower(s[j]) - 'a' + 10));
        ++j;
      }
      // No digits, as in "&#;" or "&#x": only the '&' is copied, and the '#' is read again as
      // plain text.
      if (j == digits) {
        out += s[i++];
        continue;
      }
      // The ';' is optional: "&#65" and "&#65;" both give 'A'.
      if (j < s.size() && s[j] == ';') ++j;
      appendChar(out, cp > 0x10FFFF ? 0xFFFD : static_cast<uint32_t>(cp));
      i = j;
      continue;
    }
    size_t j = start;
    while (j < s.size() && j - start < 10 && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    const std::string_view name = s.substr(start, j - start);
    const bool terminated = j < s.size() && s[j] == ';';
    bool done = false;
    // lower_bound returns the first entry not less than the name, so the exact match is checked
    // next. "&ltx" scans "ltx", finds no such entry and stays literal.
    const Named* n = std::lower_bound(std::begin(kNamed), std::end(kNamed), name,
                                      [](const Named& e, std::string_view k) { return std::string_view(e.name) < k; });
    // Without ';' only the four oldest names count.
    if (n != std::end(kNamed) && name == n->name &&
        (terminated || name == "amp" || name == "lt" || name == "gt" || name == "quot")) {
      appendChar(out, n->cp);
      // The ';' is consumed only if present; after "&amp" without one, scanning resumes right
      // after the name.
      i = terminated ? j + 1 : j;
      done = true;
    }
    if (!done) out += s[i++];
  }
  return out;
}

// Plain bytes collect in `text` and go out as one decoded Text token when a tag, a comment or the
// end arrives. Every token carries the line it starts on. A '<' not followed by a letter, '/', '!'
// or '?' stays text, "</" followed by a non-letter is dropped, and unterminated constructs run to
// the end of the input.
void tokenizeHtml(std::string_view html, const std::function<void(HtmlToken&&)>& sink) {
  size_t i = 0;
  std::string text;
  size_t textStart = 0;
  // Lines are counted as the tokens move forward (their starts only grow).
  size_t countedTo = 0, line = 1;
  // Counts newlines only between the furthest point already counted and `at`, so each byte is
  // counted once. A call with an earlier position returns the line of the furthest point seen,
  // which is why positions are asked for in source order.
  auto lineAt = [&](size_t at) {
    at = std::min(at, html.size());
    if (at > countedTo) {
      line += static_cast<size_t>(std::count(html.begin() + countedTo, html.begin() + at, '\n'));
      countedTo = at;
    }
    return line;
  };
  auto flushText = [&] {
    if (text.empty()) return;
    HtmlToken t;
    t.kind = HtmlToken::Kind::Text;
    t.line = lineAt(textStart);
    t.text = decodeEntities(text);
    text.clear();
    sink(std::move(t));
  };
  while (i < html.size()) {
    const char c = html[i];
    // A '<' as the last byte cannot start anything and is kept as text.
    if (c != '<' || i + 1 >= html.size()) {
      if (text.empty()) textStart = i;
      text += c;
      ++i;
      continue;
    }
    const char n = html[i + 1];
    // A comment ends at the first "-->" after its opening; without one it takes the rest of the
    // input.
    if (html.compare(i, 4, "<!--") == 0) {
      flushText();
      size_t end = html.find("-->", i + 4);
      HtmlToken t;
      t.kind = HtmlToken::Kind::Comment;
      t.line = lineAt(i);
      t.text = std::string(html.substr(i + 4, end == std::string_view::npos ? std::string_view::npos : end - i - 4));
      sink(std::move(t));
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    // Any other "<!" or "<?" construct runs to the next '>' and is reported as a Doctype holding
    // what follows the two opening bytes. parseHtml only acts on those that begin with "doctype".
    if (n == '!' || n == '?') {
      flushText();
      size_t end = html.find('>', i);
      HtmlToken t;
      t.kind = HtmlToken::Kind::Doctype;
      t.line = lineAt(i);
      t.text = std::string(html.substr(i + 2, end == std::string_view::npos ? std::string_view::npos : end - i - 2));
      sink(std::move(t));
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    const bool endTag = n == '/';
    size_t j = i + (endTag ? 2 : 1);
    // Tag names must start with a letter: "< b" and "<3" stay text.
    if (j >= html.size() || !std::isalpha(static_cast<unsigned char>(html[j]))) {
      if (endTag) {
        // "</>" or "</ junk>": dropped as a bogus comment.
        size_t end = html.find('>', i);
        i = end == std::string_view::npos ? html.size() : end + 1;
        continue;
      }
      if (text.empty()) textStart = i;
      text += c;
      ++i;
      continue;
    }
    flushText();
    HtmlToken t;
    t.kind = endTag ? HtmlToken::Kind::EndTag : HtmlToken::Kind::StartTag;
    t.line = lineAt(i);
    while (j < html.size() && isNameChar(html[j])) t.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j++])));
    // Attributes.
    for (;;) {
      // Blanks and slashes between attributes are skipped. A "/>" marks the tag self-closing,
      // which parseHtml honours for any element, "<div/>" included.
      while (j < html.size() && (std::isspace(static_cast<unsigned char>(html[j])) || html[j] == '/')) {
        if (html[j] == '/' && j + 1 < html.size() && html[j + 1] == '>') t.selfClosing = true;
        ++j;
      }
      if (j >= html.size() || html[j] == '>') break;
      const size_t attributeStart = j;
      std::string name;
      while (j < html.size() && (isNameChar(html[j]) || (name.empty() && html[j] == '='))) name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j++])));
      while (j < html.size() && std::isspace(static_cast<unsigned char>(html[j]))) ++j;
      std::string value;
      if (j < html.size() && html[j] == '=') {
        ++j;
        while (j < html.size() && std::isspace(static_cast<unsigned char>(html[j]))) ++j;
        // A quoted value runs to the matching quote, even across lines or past a '>', and with no
        // closing quote it takes the rest of the input. An unquoted value stops at a blank or a
        // '>'.
        if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
          const char q = html[j++];
          const size_t end = html.find(q, j);
          value = std::string(html.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
          j = end == std::string_view::npos ? html.size() : end + 1;
        } else {
          while (j < html.size() && !std::isspace(static_cast<unsigned char>(html[j])) && html[j] != '>') value += html[j++];
        }
      }
      if (name.empty()) {
        // A byte that starts nothing (a NUL, say): skip it, or the tag never ends.
        if (j == attributeStart) ++j;
        continue;
      }
      // The first of duplicate attributes wins, and end tags keep none, so "</a href=x>" gives a
      // bare EndTag.
      const bool seen = std::any_of(t.attributes.begin(), t.attributes.end(), [&](const auto& a) { return a.first == name; });
      if (!seen && !endTag) t.attributes.emplace_back(std::move(name), decodeEntities(value));
    }
    // j stands on the closing '>' or at the end of the input; scanning resumes past it.
    i = j < html.size() ? j + 1 : html.size();
    const std::string name = t.name;
    // The contents of these four elements are not tokenized. A self-closed "<script/>" has no
    // contents.
    const bool raw = !endTag && (name == "script" || name == "style" || name == "textarea" || name == "title");
    const bool selfClosed = t.selfClosing;
    sink(std::move(t));
    if (raw && !selfClosed) {
      // Everything up to the matching end tag, whatever it looks like.
      size_t end = i;
      for (;;) {
        end = html.find("</", end);
        if (end == std::string_view::npos) break;
        // A candidate matches only when the name is followed by a byte that cannot continue a
        // name, or by the end. So "</scripts>" does not close a script, while "</SCRIPT >" does.
        if (end + 2 + name.size() <= html.size() &&
            equalsIgnoringAsciiCase(html.substr(end + 2, name.size()), name) &&
            (end + 2 + name.size() == html.size() || !isNameChar(html[end + 2 + name.size()])))
          break;
        // Skip the "</" just examined and search further on.
        end += 2;
      }
      const std::string_view body = html.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
      if (!body.empty()) {
        HtmlToken content;
        content.kind = HtmlToken::Kind::Text;
        content.line = lineAt(i);
        // Script and style text stays raw. Textarea and title text is decoded, so "&lt;" in a
        // title reads as '<'.
        content.text = (name == "script" || name == "style") ? std::string(body) : decodeEntities(body);
        sink(std::move(content));
      }
      // An EndTag is always emitted, even when the source has none, so that parseHtml pops the
      // element. It keeps the default line.
      HtmlToken close;
      close.kind = HtmlToken::Kind::EndTag;
      close.name = name;
      sink(std::move(close));
      if (end == std::string_view::npos) {
        i = html.size();
      } else {
        // Resume after the '>' that closes the end tag, skipping whatever lies between.
        const size_t gt = html.find('>', end);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
    }
  }
  flushText();
}

HtmlNode::~HtmlNode() {
  // Children are taken apart iteratively: a deep tree must not exhaust the stack.
  std::vector<std::unique_ptr<HtmlNode>> pending;
  for (auto& c : children) pending.push_back(std::move(c));
  while (!pending.empty()) {
    std::unique_ptr<HtmlNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->children) pending.push_back(std::move(c));
    // Each popped node has already handed its children to `pending`, so when it is destroyed at
    // the end of this iteration its own destructor finds an empty list and does not recurse.
    n->children.clear();
  }
}

// Linear search. With repeated names the first one wins, matching what the tokenizer and parseHtml
// keep.
std::optional<std::string> HtmlNode::attribute(std::string_view name) const {
  for (const auto& [k, v] : attributes)
    if (k == name) return v;
  return std::nullopt;
}

std::string HtmlNode::textContent() const {
  // Text nodes give their own text; other nodes concatenate their children in order, skipping
  // comments. A Comment node asked directly gives "".
  if (kind == Kind::Text) return text;
  std::string out;
  for (const auto& c : children)
    if (c->kind != Kind::Comment) out += c->textContent();
  return out;
}

// Pre-order walk that excludes this node itself; the recursion goes as deep as the tree does.
std::vector<const HtmlNode*> HtmlNode::elementsByTag(std::string_view tag) const {
  std::vector<const HtmlNode*> out;
  std::function<void(const HtmlNode&)> walk = [&](const HtmlNode& n) {
    for (const auto& c : n.children) {
      if (c->kind != Kind::Element) continue;
      if (tag == "*" || c->name == tag) out.push_back(c.get());
      walk(*c);
    }
  };
  walk(*this);
  return out;
}

std::string HtmlDocument::title() const {
  // The first title in document order, with blanks trimmed, or "" when there is none.
  for (const HtmlNode* t : root->elementsByTag("title")) return std::string(trimBlanks(t->textContent()));
  return "";
}

bool quirksDoctype(std::string_view declaration) {
  const std::string d = toLowerAscii(declaration);
  size_t at = 0;
  auto skipBlanks = [&] {
    while (at < d.size() && std::isspace(static_cast<unsigned char>(d[at]))) ++at;
  };
  // A word stops at a blank or a quote, and is empty when it starts at a quote.
  auto word = [&] {
    skipBlanks();
    const size_t from = at;
    while (at < d.size() && !std::isspace(static_cast<unsigned char>(d[at])) && d[at] != '"' && d[at] != '\'') ++at;
    return d.substr(from, at - from);
  };
  // `found` tells an empty quoted identifier apart from a missing one; an unclosed quote takes the
  // rest of the declaration.
  auto quoted = [&](bool& found) {
    skipBlanks();
    found = at < d.size() && (d[at] == '"' || d[at] == '\'');
    if (!found) return std::string();
    const char q = d[at++];
    const size_t end = d.find(q, at);
    std::string text = d.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? d.size() : end + 1;
    return text;
  };
  // Anything that does not open with "doctype" and then "html" is quirks.
  if (word() != "doctype" || word() != "html") return true;
  const std::string keyword = word();
  // Nothing after the root name: no quirks.
  if (keyword.empty()) return false;
  bool hasPublic = false, hasSystem = false;
  std::string publicId, systemId;
  if (keyword == "public") {
    publicId = quoted(hasPublic);
    systemId = quoted(hasSystem);
  } else if (keyword == "system") {
    systemId = quoted(hasSystem);
  }
  if (systemId == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd") return true;
  // Without a public identifier (a system-only or unknown keyword), none of the remaining rules
  // can apply.
  if (!hasPublic) return false;
  if (publicId == "html" || publicId == "-//w3o//dtd w3 html strict 3.0//en//" ||
      publicId == "-/w3c/dtd html 4.0 transitional/en")
    return true;
  static const char* const kQuirkyPrefixes[] = {
      "+//silmaril//", "-//as//", "-//advasoft ltd//", "-//ietf//dtd html", "-//metrius//",
      "-//microsoft//dtd internet explorer", "-//netscape comm. corp.//", "-//o'reilly and associates//",
      "-//softquad", "-//spyglass//", "-//sq//", "-//sun microsystems corp.//", "-//w3c//dtd html 3",
      "-//w3c//dtd html 4.0 frameset//", "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental",
      "-//w3c//dtd w3 html//", "-//w3o//", "-//webtechs//"};
  // rfind(prefix, 0) == 0 is a starts-with test.
  for (const char* prefix : kQuirkyPrefixes)
    if (publicId.rfind(prefix, 0) == 0) return true;
  // The 4.01 loose DTDs without their address.
  return !hasSystem && (publicId.rfind("-//w3c//dtd html 4.01 frameset//", 0) == 0 ||
                        publicId.rfind("-//w3c//dtd html 4.01 transitional//", 0) == 0);
}

// Feeds tokenizeHtml's tokens into a stack of open elements whose bottom is always the root.
// Elements and text go under the top of the stack, and end tags pop back to the nearest match. The
// result always has both a head and a body, with the head first.
HtmlDocument parseHtml(std::string_view html, size_t maxNodes) {
  HtmlDocument doc;
  doc.maxNodes = maxNodes;
  doc.root = std::make_unique<HtmlNode>();
  doc.root->name = "html";
  std::vector<HtmlNode*> open{doc.root.get()};
  // Every node is made here: it counts toward tooMany, and its parent owns it.
  auto make = [&doc](HtmlNode* parent, HtmlNode::Kind kind) {
    ++doc.nodes;
    auto node = std::make_unique<HtmlNode>();
    node->kind = kind;
    node->parent = parent;
    HtmlNode* raw = node.get();
    parent->children.push_back(std::move(node));
    return raw;
  };
  auto ensureHead = [&] {
    if (!doc.head) {
      doc.head = make(doc.root.get(), HtmlNode::Kind::Element);
      doc.head->name = "head";
    }
    return doc.head;
  };
  // Makes the head first, so that it comes before the body among the root's children. When only
  // the root, or the head chain, is open, entering the body resets the stack to root and body; any
  // element still open inside the head is dropped from the stack.
  auto ensureBody = [&] {
    if (!doc.body) {
      ensureHead();
      doc.body = make(doc.root.get(), HtmlNode::Kind::Element);
      doc.body->name = "body";
    }
    // Leave the head (and the root) for the body.
    if (open.size() == 1 || (open.size() >= 2 && open[1] == doc.head)) open.assign({doc.root.get(), doc.body});
    return doc.body;
  };
  // Searches from the top of the stack down to, but not including, the root for an element named
  // `name`. On finding it, drops it and everything above it. Meeting a stop name first leaves the
  // stack unchanged: with html, body, p, div open, popTo("p", {"div"}) returns false and the p
  // stays open.
  auto popTo = [&](std::string_view name, std::initializer_list<std::string_view> stopAt) {
    for (size_t k = open.size(); k-- > 1;) {
      if (open[k]->name == name) {
        open.resize(k);
        return true;
      }
      for (auto s : stopAt)
        if (open[k]->name == s) return false;
    }
    return false;
  };
  // Settled by the first DOCTYPE, or by the first element or text without one.
  bool modeSettled = false;
  // The cap is checked once per token, but one token may make up to three nodes (head, body and
  // its own). So `nodes` can end a little past maxNodes, and the final head and body below are
  // made regardless.
  tokenizeHtml(html, [&](HtmlToken&& t) {
    // Past the cap the rest is read but nothing more is made.
    if (doc.tooMany()) return;
    // Only a DOCTYPE ahead of the page's first element or text counts.
    if (t.kind == HtmlToken::Kind::StartTag || (t.kind == HtmlToken::Kind::Text && !trimBlanks(t.text).empty()))
      modeSettled = true;
    switch (t.kind) {
      case HtmlToken::Kind::Doctype:
        // The first DOCTYPE before any element says how the page is laid out.
        if (!modeSettled && toLowerAscii(t.text).rfind("doctype", 0) == 0) {
          modeSettled = true;
          doc.quirks = quirksDoctype(t.text);
        }
        return;
      case HtmlToken::Kind::Comment: {
        // Comments go under whatever is open, even the root or the head, and never force a body.
        HtmlNode* n = make(open.back(), HtmlNode::Kind::Comment);
        n->line = t.line;
        n->text = std::move(t.text);
        return;
      }
      case HtmlToken::Kind::Text: {
        const bool blank = trimBlanks(t.text).empty();
        HtmlNode* parent = open.back();
        // Blank text at root or head level is dropped; any other text there opens the body.
        if (parent == doc.root.get() || parent == doc.head) {
          if (blank) return;
          parent = ensureBody();
        }
        // Adjacent text runs merge into one node that keeps the first run's line; a comment or
        // element between them keeps them apart.
        if (!parent->children.empty() && parent->children.back()->kind == HtmlNode::Kind::Text) {
          parent->children.back()->text += t.text;
          return;
        }
        HtmlNode* n = make(parent, HtmlNode::Kind::Text);
        n->line = t.line;
        n->text = std::move(t.text);
        return;
      }
      case HtmlToken::Kind::StartTag: {
        const std::string& name = t.name;
        // Attributes from a repeated html or body tag are added to the existing element only where
        // that name is still missing.
        if (name == "html") {
          for (auto& a : t.attributes)
            if (!doc.root->attribute(a.first)) doc.root->attributes.push_back(a);
          return;
        }
        if (name == "head") {
          // A head tag is ignored once a head or a body already exists.
          if (!doc.head && !doc.body) open.push_back(ensureHead());
          return;
        }
        if (name == "body") {
          const bool fresh = !doc.body;
          HtmlNode* body = ensureBody();
          for (auto& a : t.attributes)
            if (!body->attribute(a.first)) body->attributes.push_back(a);
          (void)fresh;
          return;
        }
        HtmlNode* parent = open.back();
        // Before any body exists, head-only tags and scripts at root or head level go to the head;
        // any other element there opens the body.
        const bool inHeadPhase = !doc.body && (parent == doc.root.get() || parent == doc.head);
        if (inHeadPhase && (isHeadOnly(name) || name == "script")) {
          parent = ensureHead();
        } else if (parent == doc.root.get() || parent == doc.head) {
          parent = ensureBody();
        }
        if (closesParagraph(name)) {
          // The stop names keep a p outside a cell, list item, div or table from being closed by
          // content nested inside it.
          if (popTo("p", {"div", "td", "th", "li", "body", "table"})) parent = open.back();
        }
        if (name == "li") {
          if (popTo("li", {"ul", "ol", "body"})) parent = open.back();
        } else if (name == "td" || name == "th") {
          // A td is closed before a new cell; failing that, a th is.
          if (popTo("td", {"tr", "table", "body"}) || popTo("th", {"tr", "table", "body"})) parent = open.back();
        } else if (name == "tr") {
          if (popTo("tr", {"table", "body"})) parent = open.back();
        } else if (name == "option") {
          if (popTo("option", {"select", "body"})) parent = open.back();
        }
        // Deeper than the cap: attach beside the deepest allowed element.
        if (open.size() > static_cast<size_t>(kMaxHtmlDepth)) {
          // With more than kMaxHtmlDepth entries open, the new element goes under entry
          // kMaxHtmlDepth-1, beside the deepest open element, and is not pushed below. The stack
          // therefore never holds more than kMaxHtmlDepth+1 entries.
          parent = open[kMaxHtmlDepth - 1];
          doc.tooDeep = true;
        }
        HtmlNode* n = make(parent, HtmlNode::Kind::Element);
        n->line = t.line;
        n->name = name;
        n->attributes = std::move(t.attributes);
        // Void and self-closed elements are not pushed, so they never receive children.
        if (!isVoid(name) && !t.selfClosing && open.size() <= static_cast<size_t>(kMaxHtmlDepth)) open.push_back(n);
        return;
      }
      case HtmlToken::Kind::EndTag: {
        // End tags for html, body and head never close those elements; "</head>" only leaves the
        // head when it is on top.
        if (t.name == "html" || t.name == "body" || t.name == "head") {
          if (t.name == "head" && open.size() >= 2 && open.back() == doc.head) open.pop_back();
          return;
        }
        // Closes the nearest open element of that name and everything opened after it. An end tag
        // with no open match is ignored.
        popTo(t.name, {});
        return;
      }
    }
  });
  // Makes sure the document has a head and a body. The body is made directly because the open
  // stack no longer matters here.
  ensureHead();
  if (!doc.body) {
    doc.body = make(doc.root.get(), HtmlNode::Kind::Element);
    doc.body->name = "body";
  }
  return doc;
}

namespace {

// '&', '<' and '>' are always escaped, and '"' only in attribute values, which are always written
// in double quotes. All other bytes pass through.
std::string escapeText(std::string_view s, bool attribute) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
  return out;
}

// Text under script or style is written raw, and comments verbatim. Attributes are re-quoted with
// double quotes. Children are written only while depth is below kMaxHtmlDepth + 1, so a node 257
// levels below the start comes out as an empty element and the recursion stays bounded.
void serializeInto(const HtmlNode& n, std::string& out, int depth) {
  if (n.kind == HtmlNode::Kind::Text) {
    const bool raw = n.parent && (n.parent->name == "script" || n.parent->name == "style");
    out += raw ? n.text : escapeText(n.text, false);
    return;
  }
  if (n.kind == HtmlNode::Kind::Comment) {
    out += "<!--" + n.text + "-->";
    return;
  }
  out += "<" + n.name;
  for (const auto& [k, v] : n.attributes) out += " " + k + "=\"" + escapeText(v, true) + "\"";
  out += ">";
  if (isVoid(n.name)) return;
  if (depth < kMaxHtmlDepth + 1)
    for (const auto& c : n.children) serializeInto(*c, out, depth + 1);
  out += "</" + n.name + ">";
}

}  // namespace

// Starts at depth 0 from whatever node is given, so the depth cut-off counts from that node.
std::string serializeHtml(const HtmlNode& node) {
  std::string out;
  serializeInto(node, out, 0);
  return out;
}

}  // namespace platform::web
