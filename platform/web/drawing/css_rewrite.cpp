/*
 * Rewrites CSS so the litehtml layout engine reads it as a browser would. rewriteStyleSheet drops
 * comments and hands each declaration block to rewriteDeclarations. That function splits the block
 * at top-level ';' and drops each declaration isValidDeclaration rejects. It expands the font
 * shorthand and writes colours as rgb()/rgba(). It turns ex into em, turns linear gradients into
 * url(...) under kGradientScheme, and quotes data URLs. parseCssColor serves both validation and
 * rewriting, and falls back to litehtml's table of named colours. Validation checks the kGrammars
 * table; a property not listed there is accepted.
 */
#include "platform/web/drawing/css_rewrite.h"

#include <litehtml.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform::web {
namespace {

// Names and keywords are compared in this form, so " Color " matches "color".
std::string lowerTrimmed(std::string_view s) { return toLowerAscii(trimBlanks(s)); }

// `s` split at `sep` outside parentheses and quotes.
std::vector<std::string_view> splitTop(std::string_view s, char sep) {
  // Example: splitTop("a(b,c),d", ',') gives "a(b,c)" and "d".
  std::vector<std::string_view> out;
  // depth never drops below zero, so a stray ')' cannot hide the separators that follow it.
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      // Skipping the escaped character keeps a \" from ending the quoted text.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    } else if (c == sep && depth == 0) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail after the last separator is always added, so an empty string gives one empty piece. A
  // trailing ';' gives an empty last piece, which callers skip because it has no ':'.
  out.push_back(s.substr(start));
  return out;
}

// Tokens separated by blanks outside parentheses and quotes.
std::vector<std::string> words(std::string_view s) {
  // Blanks inside parentheses stay in the token: "rgb(1, 2, 3) 4px" gives two tokens. Quote
  // characters are kept in the token. No token is ever empty, so callers may read w[i][0].
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      cur += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(') ++depth;
    if (c == ')') depth = std::max(0, depth - 1);
    if ((c == ' ' || c == '\t' || c == '\n' || c == '\r') && depth == 0) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool number(std::string_view s, double& v) {
  const std::string t(trimBlanks(s));
  if (t.empty()) return false;
  char* end = nullptr;
  // Text after the number is allowed, so "12px" reads as 12. Empty text, text with no leading
  // number, and inf or nan all fail.
  v = std::strtod(t.c_str(), &end);
  return end && end != t.c_str() && std::isfinite(v);
}

// A number or percentage of `full`.
bool component(std::string_view s, double full, double& v) {
  std::string t(trimBlanks(s));
  const bool percent = !t.empty() && t.back() == '%';
  if (percent) t.pop_back();
  if (!number(t, v)) return false;
  // A percentage is taken of `full`: "50%" of 255 is 127.5.
  if (percent) v = v * full / 100;
  return true;
}

// Clamps to 0..255 and rounds half away from zero, so 127.5 becomes 128 and 300 becomes 255.
int clampByte(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); }

// h is one turn in 0..1 and is wrapped back into range once. The four cases are the rising ramp,
// the plateau at m2, the falling ramp and the floor at m1. The worked example is at the hsl branch
// below.
double hueToRgb(double m1, double m2, double h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
  return m1;
}

bool functionArgs(std::string_view text, std::string_view name, std::vector<std::string_view>& args) {
  // The text must be the name, then '(' and then a ')' as its very last character, so "rgba(...)"
  // never matches "rgb". "rgb()" gives one empty argument, which then fails to parse.
  if (text.size() < name.size() + 2 || !equalsIgnoringAsciiCase(text.substr(0, name.size()), name) ||
      text[name.size()] != '(' || text.back() != ')')
    return false;
  args = splitTop(text.substr(name.size() + 1, text.size() - name.size() - 2), ',');
  return true;
}

bool hexDigits(std::string_view h) {
  // An empty string passes here, but the size check in parseCssColor rules it out.
  return std::all_of(h.begin(), h.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool parseCssColor(std::string_view raw, int rgba[4]) {
  const std::string text = lowerTrimmed(raw);
  std::vector<std::string_view> args;
  // Alpha is set first so that forms without one come out opaque. On failure rgba may already hold
  // partly written values.
  rgba[3] = 255;
  if (text.empty()) return false;
  if (text[0] == '#') {
    const std::string_view h = std::string_view(text).substr(1);
    if (!hexDigits(h) || (h.size() != 3 && h.size() != 6 && h.size() != 4 && h.size() != 8)) return false;
    // The short forms double each digit: "#f80" reads "ff", "88", "00" and gives 255,136,0. Four
    // and eight digits also fill rgba[3].
    const bool shortForm = h.size() <= 4;
    const int channels = static_cast<int>(shortForm ? h.size() : h.size() / 2);
    for (int i = 0; i < channels; ++i) {
      const std::string part = shortForm ? std::string(2, h[i]) : std::string(h.substr(i * 2, 2));
      rgba[i] = static_cast<int>(std::strtol(part.c_str(), nullptr, 16));
    }
    return true;
  }
  if (text == "transparent") {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    return true;
  }
  const bool rgbForm = functionArgs(text, "rgb", args) || functionArgs(text, "rgba", args);
  if (rgbForm) {
    if (args.size() != 3 && args.size() != 4) return false;
    // Colour channels are read as parts of 255 and alpha as a part of 1. So "50%" and "0.5" both
    // give an alpha of 0.5, which is 128 after scaling. Values outside the range are clamped, not
    // rejected. rgb() and rgba() each take three or four arguments.
    double v[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < args.size(); ++i)
      if (!component(args[i], i < 3 ? 255 : 1, v[i])) return false;
    for (int i = 0; i < 3; ++i) rgba[i] = clampByte(v[i]);
    rgba[3] = clampByte(v[3] * 255);
    return true;
  }
  if (functionArgs(text, "hsl", args) || functionArgs(text, "hsla", args)) {
    if (args.size() != 3 && args.size() != 4) return false;
    double h, s, l, a = 1;
    std::string hue(trimBlanks(args[0]));
    // Only a "deg" suffix is removed, and the hue is read as degrees.
    if (hue.size() > 3 && hue.compare(hue.size() - 3, 3, "deg") == 0) hue.resize(hue.size() - 3);
    if (!number(hue, h) || !component(args[1], 1, s) || !component(args[2], 1, l)) return false;
    if (args.size() == 4 && !component(args[3], 1, a)) return false;
    // The hue is wrapped into 0..360 and then made a fraction of a turn: -30 gives fmod -30, then
    // 330, then 0.9167.
    h = std::fmod(std::fmod(h, 360) + 360, 360) / 360;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    // Example, hsl(0,100%,50%): l=0.5 and s=1, so m2=1 and m1=0. Red gets h=1/3, which hits the m2
    // plateau: 255. Green gets h=0, the start of the ramp: 0. Blue gets 2/3, which falls to m1: 0.
    const double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s, m1 = l * 2 - m2;
    rgba[0] = clampByte(hueToRgb(m1, m2, h + 1.0 / 3) * 255);
    rgba[1] = clampByte(hueToRgb(m1, m2, h) * 255);
    rgba[2] = clampByte(hueToRgb(m1, m2, h - 1.0 / 3) * 255);
    rgba[3] = clampByte(a * 255);
    return true;
  }
  // litehtml's table ends at an entry with no name. Each entry's rgb text is parsed again by this
  // same function.
  for (const litehtml::def_color* c = litehtml::g_def_colors; c->name; ++c)
    if (equalsIgnoringAsciiCase(text, c->name)) return parseCssColor(c->rgb, rgba);
  return false;
}

namespace {

std::string rgbaText(const int c[4]) {
  char buf[64];
  // An opaque colour is written as rgb(). Any other alpha is written as a fraction with three
  // decimals, so 128 becomes 0.502.
  if (c[3] == 255)
    std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", c[0], c[1], c[2]);
  else
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.3f)", c[0], c[1], c[2], c[3] / 255.0);
  return buf;
}

bool isColourProperty(const std::string& name) {
  // The prefix and suffix test covers border-top-color and the other sides. Callers leave
  // border-color itself out, so it goes through normalizedColours, which rewrites each colour
  // function in a value.
  return name == "color" || name == "background-color" || name == "border-color" || name == "outline-color" ||
         (name.rfind("border-", 0) == 0 && name.size() > 6 && name.compare(name.size() - 6, 6, "-color") == 0);
}

// currentcolor is grouped here so a colour property does not fail to parse on it.
bool cssWideKeyword(const std::string& v) { return v == "inherit" || v == "initial" || v == "unset" || v == "currentcolor"; }

// Each hsl()/hsla()/rgba() in a value written as litehtml reads colours.
std::string normalizedColours(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    const std::string_view rest = value.substr(i);
    // Each form needs at least one character after its '('.
    const bool fn = (rest.size() > 4 && equalsIgnoringAsciiCase(rest.substr(0, 4), "hsl(")) ||
                    (rest.size() > 5 && equalsIgnoringAsciiCase(rest.substr(0, 5), "hsla(")) ||
                    (rest.size() > 5 && equalsIgnoringAsciiCase(rest.substr(0, 5), "rgba(")) ||
                    (rest.size() > 4 && equalsIgnoringAsciiCase(rest.substr(0, 4), "rgb("));
    // A name counts only at a word start (not after a letter, digit or '-'), so "foorgb(" is left
    // alone.
    const bool wordStart = i == 0 || (!std::isalnum(static_cast<unsigned char>(value[i - 1])) && value[i - 1] != '-');
    if (fn && wordStart) {
      // The first ')' ends the function. If that text does not parse, only its first character is
      // copied and the scan goes on.
      const size_t close = rest.find(')');
      int c[4];
      if (close != std::string_view::npos && parseCssColor(rest.substr(0, close + 1), c)) {
        out += rgbaText(c);
        i += close + 1;
        continue;
      }
    }
    // Hex colours and colour names pass through unchanged. Example: "1px solid hsl(0,100%,50%)"
    // becomes "1px solid rgb(255,0,0)".
    out += value[i++];
  }
  return out;
}

// A gradient as a URL the painter knows: no blanks, quotes or parentheses left.
std::string gradientURL(std::string_view gradient) {
  std::string out = std::string("url(") + kGradientScheme;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : gradient) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Every other byte, '%' included, is written as %XX in upper-case hex. A space becomes %20 and
    // '(' becomes %28, so stops such as "50%" survive a decode intact.
    if (std::isalnum(u) || c == '-' || c == '.' || c == '#' || c == ',' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out + ")";
}

// Gradients in a background value turned into their URLs.
std::string gradientsAsURLs(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size();) {
    const std::string_view rest = std::string_view(value).substr(i);
    size_t prefix = 0;
    // The four spellings differ at their start, so at most one matches at a given position. Each
    // needs at least one character after its '('.
    for (std::string_view p : {"linear-gradient(", "-webkit-linear-gradient(", "-moz-linear-gradient(", "-o-linear-gradient("})
      if (rest.size() > p.size() && equalsIgnoringAsciiCase(rest.substr(0, p.size()), p)) prefix = p.size();
    if (!prefix) {
      out += value[i++];
      continue;
    }
    int depth = 0;
    size_t end = 0;
    // The count starts at the function's own '(' so nested rgb() calls are balanced before the
    // closing ')'.
    for (size_t k = prefix - 1; k < rest.size(); ++k) {
      if (rest[k] == '(') ++depth;
      if (rest[k] == ')' && --depth == 0) {
        end = k + 1;
        break;
      }
    }
    // With no matching ')', the whole value is returned unchanged rather than partly rewritten.
    if (!end) return value;
    // The prefixed forms name where the gradient starts; the standard one where it goes.
    std::string g = toLowerAscii(rest.substr(0, end));
    // For example, "-webkit-linear-gradient(top,red,blue)" becomes
    // "legacy-linear-gradient(top,red,blue)". The gradient is lower-cased and its colours are
    // normalized before encoding.
    if (g[0] == '-') g = "legacy-" + g.substr(g.find("linear-gradient("));
    out += gradientURL(normalizedColours(g));
    i += end;
  }
  return out;
}

bool isLengthToken(const std::string& t) {
  // Only the first character decides for non-keywords: a digit or '.' makes it a size, and its
  // unit is not checked here. Signed sizes and calc() fail.
  static const char* const kKeywords[] = {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger"};
  for (const char* k : kKeywords)
    if (t == k) return true;
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return false;
  return true;
}

// The layout engine reads a zero font size as no size at all (the parent's
// stays), which gives the spaces between inline blocks of a "font-size: 0"
// grid their full width. A 1px font has spaces as wide as a browser's zero
// one (none) and no line of its own to speak of.
bool cssLengthToken(const std::string& t, bool negativeAllowed);
std::string nonZeroFontSize(const std::string& size) {
  double v = 0;
  // Only a plain zero length changes: "0", "0px", "0em" and "0%" become "1px". Anything else,
  // calc() included, is returned as passed.
  if (!cssLengthToken(size, true) || size.rfind("calc(", 0) == 0 || !number(size, v) || v != 0) return size;
  return "1px";
}

// The font shorthand as its longhands; empty when it is not a valid one.
std::string fontLonghands(const std::string& value, const std::string& important) {
  // style, variant, weight and line-height start at "normal" because the shorthand resets
  // whichever it leaves out.
  std::vector<std::string> w = words(value);
  std::string style = "normal", variant = "normal", weight = "normal", size, lineHeight = "normal";
  size_t i = 0;
  // Leading keywords come in any order, and a later one overrides an earlier one. A weight is
  // bold, bolder, lighter or three characters of the form d00. The first other word must be the
  // size.
  for (; i < w.size(); ++i) {
    const std::string t = toLowerAscii(w[i]);
    if (t == "normal") continue;
    if (t == "italic" || t == "oblique") {
      style = "italic";
      continue;
    }
    if (t == "small-caps") {
      variant = t;
      continue;
    }
    if (t == "bold" || t == "bolder" || t == "lighter" ||
        (t.size() == 3 && std::isdigit(static_cast<unsigned char>(t[0])) && t[1] == '0' && t[2] == '0')) {
      weight = t;
      continue;
    }
    break;
  }
  // Keywords alone, such as "bold", are not a valid shorthand.
  if (i >= w.size()) return {};
  std::string sizeWord = w[i++];
  // "12px/1.5", "12px/ 1.5", "12px /1.5" and "12px / 1.5".
  const size_t slash = sizeWord.find('/');
  if (slash != std::string::npos) {
    lineHeight = sizeWord.substr(slash + 1);
    sizeWord.resize(slash);
    // For "12px/ 1.5", the slash ends the word, so the line height is the next word.
    if (lineHeight.empty() && i < w.size()) lineHeight = w[i++];
  } else if (i < w.size() && w[i][0] == '/') {
    lineHeight = w[i].substr(1);
    ++i;
    if (lineHeight.empty() && i < w.size()) lineHeight = w[i++];
  }
  size = toLowerAscii(sizeWord);
  // A system font name such as "caption" fails isLengthToken. A size with no family after it also
  // fails.
  if (!isLengthToken(size) || lineHeight.empty() || i >= w.size()) return {};
  std::string family;
  // Family words keep their case and are joined with single blanks.
  for (; i < w.size(); ++i) family += (family.empty() ? "" : " ") + w[i];
  // Example: "bold 12px/1.5 Arial" gives font-style:normal, font-variant:normal, font-weight:bold,
  // font-size:12px, line-height:1.5, font-family:Arial, each followed by `important`.
  return "font-style:" + style + important + ";font-variant:" + variant + important + ";font-weight:" + weight + important +
         ";font-size:" + nonZeroFontSize(size) + important + ";line-height:" + lineHeight + important + ";font-family:" + family + important;
}

// url(...) with a ';' inside (a data: URL) quoted, so the layout engine's
// split at ';' leaves it whole.
std::string quotedURLs(const std::string& value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    // The search runs on a lower-cased copy so "URL(" is found too. Lower-casing keeps lengths, so
    // the offsets apply to `value`.
    const size_t at = toLowerAscii(value).find("url(", i);
    if (at == std::string::npos) break;
    const size_t close = value.find(')', at);
    if (close == std::string::npos) break;
    std::string inner(trimBlanks(std::string_view(value).substr(at + 4, close - at - 4)));
    out += value.substr(i, at - i);
    // Only an unquoted URL containing ';' is quoted: url(data:image/png;base64,AA) becomes
    // url("data:image/png;base64,AA"). Other URLs are copied unchanged.
    if (!inner.empty() && inner[0] != '"' && inner[0] != '\'' && inner.find(';') != std::string::npos)
      out += "url(\"" + inner + "\")";
    else
      out += value.substr(at, close - at + 1);
    i = close + 1;
  }
  // Everything after the last whole url(...) is copied unchanged, including an unclosed one.
  return out + value.substr(std::min(i, value.size()));
}

// Lengths in ex (which the layout engine does not size from the font) as the
// em they come to in a browser's default face (DejaVu Sans: an x of 9 px at
// 16, so 5ex of body text is 45 px).
std::string exAsEm(const std::string& value) {
  // Without "ex" anywhere, the value is returned as it is.
  if (value.find("ex") == std::string::npos) return value;
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    // A number starts a token only at the value's start or after a blank, '-', '(' or ','. So
    // "flex" and "a2ex" are never touched.
    const bool starts = (std::isdigit(static_cast<unsigned char>(c)) || c == '.') &&
                        (i == 0 || value[i - 1] == ' ' || value[i - 1] == '-' || value[i - 1] == '(' || value[i - 1] == ',');
    if (!starts) {
      out += value[i++];
      continue;
    }
    size_t j = i;
    while (j < value.size() && (std::isdigit(static_cast<unsigned char>(value[j])) || value[j] == '.')) ++j;
    // "ex" must end the token, so "2exx" is left alone.
    const bool ex = value.compare(j, 2, "ex") == 0 && (j + 2 == value.size() || !std::isalnum(static_cast<unsigned char>(value[j + 2])));
    if (ex) {
      char buf[32];
      // For example, "2ex" becomes "1.125em" and "-2ex" becomes "-1.125em", because the '-' is
      // copied before the digits start.
      std::snprintf(buf, sizeof buf, "%gem", std::atof(value.substr(i, j - i).c_str()) * 0.5625);
      out += buf;
      i = j + 2;
    } else {
      out += value.substr(i, j - i);
      i = j;
    }
  }
  return out;
}

// A length or percentage: a number and a unit, or a bare number (pages of the
// era are read in quirks mode, where "width:100" is 100px), or calc().
bool cssLengthToken(const std::string& t, bool negativeAllowed) {
  // The contents of calc() are not checked.
  if (t.rfind("calc(", 0) == 0 || t.rfind("-webkit-calc(", 0) == 0) return true;
  size_t i = 0;
  // A '+' is always allowed; a '-' is allowed only when negativeAllowed.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-' && !negativeAllowed) return false;
    ++i;
  }
  size_t digits = 0;
  bool dot = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) ++digits;
    else if (t[i] == '.' && !dot) dot = true;
    else break;
  }
  // The token needs at least one digit and at most one '.', so ".5em" passes and "." fails.
  if (digits == 0) return false;
  static const char* const kUnits[] = {"",   "%",  "px", "em", "ex", "rem", "ch", "pt", "pc",
                                       "in", "cm", "mm", "q",  "vw", "vh",  "vmin", "vmax"};
  // The unit must equal one entry exactly, and the entries are lower-case. "1e3px" fails because
  // its unit reads as "e3px".
  const std::string_view unit = std::string_view(t).substr(i);
  return std::any_of(std::begin(kUnits), std::end(kUnits), [&](const char* u) { return unit == u; });
}

// What a browser accepts for the properties whose bad values the layout engine
// would read as something else (its default, or 0).
struct PropertyGrammar {
  // The entry for a property, matched against its lower-cased name.
  const char* name;
  const char* keywords;  // blank-separated, each followed by a blank
  enum Lengths { None, NonNegative, AnySign } lengths;
  // The most blank-separated tokens a value may have, for example 4 for margin's four sides.
  int maxTokens;
};
constexpr const char* kSizeKeywords = "auto max-content min-content fit-content -webkit-fill-available "
                                      "-webkit-min-content -webkit-max-content -webkit-fit-content ";
constexpr const char* kBorderStyles = "none hidden dotted dashed solid double groove ridge inset outset ";
constexpr const char* kOverflow = "visible hidden scroll auto overlay clip -webkit-paged-x -webkit-paged-y ";
const PropertyGrammar kGrammars[] = {
    {"display",
     "none block inline inline-block inline-table list-item table table-caption table-cell table-column "
     "table-column-group table-footer-group table-header-group table-row table-row-group run-in compact flex "
     "inline-flex -webkit-box -webkit-inline-box -webkit-flex -webkit-inline-flex -ms-flexbox box grid inline-grid "
     "contents flow-root ",
     PropertyGrammar::None, 1},
    {"position", "static relative absolute fixed sticky -webkit-sticky ", PropertyGrammar::None, 1},
    {"float", "none left right ", PropertyGrammar::None, 1},
    {"clear", "none left right both ", PropertyGrammar::None, 1},
    {"visibility", "visible hidden collapse ", PropertyGrammar::None, 1},
    {"overflow", kOverflow, PropertyGrammar::None, 2},
    {"overflow-x", kOverflow, PropertyGrammar::None, 1},
    {"overflow-y", kOverflow, PropertyGrammar::None, 1},
    {"white-space", "normal nowrap pre pre-line pre-wrap break-spaces -webkit-nowrap ", PropertyGrammar::None, 1},
    {"text-align",
     "left right center justify start end -webkit-left -webkit-right -webkit-center -webkit-auto match-parent ",
     PropertyGrammar::None, 1},
    {"text-transform", "none capitalize uppercase lowercase full-width ", PropertyGrammar::None, 1},
    {"font-style", "normal italic oblique ", PropertyGrammar::None, 1},
    {"font-variant", "normal small-caps ", PropertyGrammar::None, 1},
    {"font-weight", "normal bold bolder lighter ", PropertyGrammar::None, 1},
    {"border-style", kBorderStyles, PropertyGrammar::None, 4},
    {"border-top-style", kBorderStyles, PropertyGrammar::None, 1},
    {"border-right-style", kBorderStyles, PropertyGrammar::None, 1},
    {"border-bottom-style", kBorderStyles, PropertyGrammar::None, 1},
    {"border-left-style", kBorderStyles, PropertyGrammar::None, 1},
    {"border-collapse", "collapse separate ", PropertyGrammar::None, 1},
    {"box-sizing", "content-box border-box padding-box ", PropertyGrammar::None, 1},
    {"background-repeat", "repeat repeat-x repeat-y no-repeat space round ", PropertyGrammar::None, 2},
    {"background-attachment", "scroll fixed local ", PropertyGrammar::None, 1},
    {"vertical-align", "baseline sub super top text-top middle bottom text-bottom -webkit-baseline-middle ",
     PropertyGrammar::AnySign, 1},
    {"width", kSizeKeywords, PropertyGrammar::NonNegative, 1},
    {"height", kSizeKeywords, PropertyGrammar::NonNegative, 1},
    {"min-width", kSizeKeywords, PropertyGrammar::NonNegative, 1},
    {"min-height", kSizeKeywords, PropertyGrammar::NonNegative, 1},
    {"max-width", "none max-content min-content fit-content -webkit-fill-available -webkit-min-content "
                  "-webkit-max-content -webkit-fit-content ", PropertyGrammar::NonNegative, 1},
    {"max-height", "none max-content min-content fit-content -webkit-fill-available -webkit-min-content "
                   "-webkit-max-content -webkit-fit-content ", PropertyGrammar::NonNegative, 1},
    {"margin", "auto ", PropertyGrammar::AnySign, 4},
    {"margin-top", "auto ", PropertyGrammar::AnySign, 1},
    {"margin-right", "auto ", PropertyGrammar::AnySign, 1},
    {"margin-bottom", "auto ", PropertyGrammar::AnySign, 1},
    {"margin-left", "auto ", PropertyGrammar::AnySign, 1},
    {"padding", "", PropertyGrammar::NonNegative, 4},
    {"padding-top", "", PropertyGrammar::NonNegative, 1},
    {"padding-right", "", PropertyGrammar::NonNegative, 1},
    {"padding-bottom", "", PropertyGrammar::NonNegative, 1},
    {"padding-left", "", PropertyGrammar::NonNegative, 1},
    {"top", "auto ", PropertyGrammar::AnySign, 1},
    {"right", "auto ", PropertyGrammar::AnySign, 1},
    {"bottom", "auto ", PropertyGrammar::AnySign, 1},
    {"left", "auto ", PropertyGrammar::AnySign, 1},
    {"font-size", "xx-small x-small small medium large x-large xx-large smaller larger -webkit-xxx-large ",
     PropertyGrammar::NonNegative, 1},
    {"line-height", "normal ", PropertyGrammar::NonNegative, 1},
    {"text-indent", "", PropertyGrammar::AnySign, 1},
    {"letter-spacing", "normal ", PropertyGrammar::AnySign, 1},
    {"word-spacing", "normal ", PropertyGrammar::AnySign, 1},
    {"border-width", "thin medium thick ", PropertyGrammar::NonNegative, 4},
    {"border-top-width", "thin medium thick ", PropertyGrammar::NonNegative, 1},
    {"border-right-width", "thin medium thick ", PropertyGrammar::NonNegative, 1},
    {"border-bottom-width", "thin medium thick ", PropertyGrammar::NonNegative, 1},
    {"border-left-width", "thin medium thick ", PropertyGrammar::NonNegative, 1},
};

// The value arrives already lower-cased.
bool grammarAccepts(const PropertyGrammar& g, const std::string& lowerValue) {
  const std::vector<std::string> tokens = words(lowerValue);
  // A value with no tokens, or with more than maxTokens, is rejected.
  if (tokens.empty() || static_cast<int>(tokens.size()) > g.maxTokens) return false;
  const std::string_view keywords(g.keywords);
  for (const std::string& t : tokens) {
    // The first test accepts the list's first keyword; the other needs a blank on both sides. This
    // keeps "to" from matching inside "auto ".
    const bool keyword = keywords.find(t + " ") == 0 || keywords.find(" " + t + " ") != std::string_view::npos;
    // Example: "margin: 0 auto" passes, with "0" as a length and "auto" as a keyword. "padding:
    // -1px" fails because padding is NonNegative. "width: 100" passes as a bare number.
    const bool length = g.lengths != PropertyGrammar::None && cssLengthToken(t, g.lengths == PropertyGrammar::AnySign);
    if (!keyword && !length) return false;
  }
  return true;
}

}  // namespace

bool isValidDeclaration(std::string_view property, std::string_view rawValue) {
  const std::string name = lowerTrimmed(property);
  std::string value(trimBlanks(rawValue));
  const size_t bang = value.rfind('!');
  // The last '!' counts when "important", in any case and with blanks around it, follows it.
  if (bang != std::string::npos && lowerTrimmed(std::string_view(value).substr(bang + 1)) == "important")
    value = std::string(trimBlanks(std::string_view(value).substr(0, bang)));
  if (name.empty() || value.empty()) return false;
  const std::string lower = toLowerAscii(value);
  // These keywords are accepted for every property, ahead of any grammar.
  if (cssWideKeyword(lower) || lower == "revert") return true;
  if (name == "font") return !fontLonghands(value, "").empty();
  int c[4];
  // A colour property other than border-color must hold exactly one colour that parses.
  if (isColourProperty(name) && name != "border-color") return parseCssColor(value, c);
  // Any weight from 1 to 1000, as browsers now read it.
  if (name == "font-weight" && lower.size() <= 4 && lower.find_first_not_of("0123456789") == std::string::npos) {
    // For example, "950" is accepted, "1001" is rejected and "0" is rejected. A five-digit value
    // falls through to the keyword grammar and fails there.
    const int weight = std::atoi(lower.c_str());
    return weight >= 1 && weight <= 1000;
  }
  for (const PropertyGrammar& g : kGrammars)
    if (name == g.name) return grammarAccepts(g, lower);
  // A property missing from kGrammars is accepted whatever its value.
  return true;
}

std::string rewriteDeclarations(std::string_view declarations) {
  std::string out;
  // splitTop keeps a ';' inside parentheses or quotes, such as one in a data URL, in its
  // declaration.
  for (std::string_view decl : splitTop(declarations, ';')) {
    // The first ':' splits name from value, so a value containing "http:" stays whole.
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lowerTrimmed(decl.substr(0, colon));
    std::string value(trimBlanks(decl.substr(colon + 1)));
    std::string important;
    const size_t bang = value.rfind('!');
    if (bang != std::string::npos && lowerTrimmed(std::string_view(value).substr(bang + 1)) == "important") {
      // The flag is rebuilt in one spelling and added back after each rewritten value.
      important = " !important";
      value = std::string(trimBlanks(std::string_view(value).substr(0, bang)));
    }
    if (name.empty() || value.empty()) continue;
    // A value a browser cannot read leaves the property as it was.
    if (!isValidDeclaration(name, value)) continue;
    if (name == "font") {
      const std::string longhands = fontLonghands(value, important);
      // A system font name or a malformed shorthand is ignored, as browsers do.
      if (!longhands.empty()) out += longhands + ";";
      continue;
    }
    if (isColourProperty(name) && name != "border-color") {
      int c[4];
      const std::string lower = toLowerAscii(value);
      if (cssWideKeyword(lower)) {
        // A currentcolor declaration is left out entirely. Other CSS-wide keywords are kept as
        // they are.
        if (lower == "currentcolor") continue;
      } else if (!parseCssColor(value, c)) {
        continue;  // An invalid colour leaves the property as it was.
      } else {
        value = rgbaText(c);
      }
    } else {
      // Colours inside other values are normalized first, then ex lengths become em.
      value = exAsEm(normalizedColours(value));
    }
    // Gradients become URLs before quoting, because quotedURLs acts on url(...) text.
    if (name == "background" || name == "background-image") value = quotedURLs(gradientsAsURLs(value));
    // A non-zero size is returned lower-cased, so "12PX" is written as "12px".
    if (name == "font-size") value = nonZeroFontSize(toLowerAscii(value));
    // The layout engine knows one slanted style.
    if (name == "font-style" && equalsIgnoringAsciiCase(value, "oblique")) value = "italic";
    // Example: "color: RED !important" becomes "color:rgb(255,0,0) !important;".
    out += name + ":" + value + important + ";";
  }
  return out;
}

std::string rewriteStyleSheet(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  // Declarations are what lies between a '{' and the next '}' with no '{'
  // before it; selectors and at-rules are kept as they are.
  size_t i = 0;
  while (i < css.size()) {
    // Comments go: litehtml keeps a ';' or brace inside one.
    if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const size_t end = css.find("*/", i + 2);
      // An unclosed comment drops the rest of the sheet.
      i = end == std::string_view::npos ? css.size() : end + 2;
      continue;
    }
    if (css[i] != '{') {
      out += css[i++];
      continue;
    }
    // The scan looks for the next brace, skipping quoted text and escaped characters inside it.
    size_t j = i + 1;
    char quote = 0;
    for (; j < css.size(); ++j) {
      const char c = css[j];
      if (quote) {
        if (c == '\\') ++j;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '{' || c == '}') {
        break;
      }
    }
    // An at-rule's '{' such as "@media print{" is copied, and the scan resumes just after it, so
    // each inner rule gets its own block. Its closing '}' is later copied as plain text. An
    // unclosed last block is copied unchanged.
    if (j >= css.size() || css[j] == '{') {
      // An at-rule's block: its rules follow.
      out += '{';
      ++i;
      continue;
    }
    std::string_view body = css.substr(i + 1, j - i - 1);
    // Comments inside the block.
    std::string clean;
    for (size_t k = 0; k < body.size(); ++k) {
      if (body[k] == '/' && k + 1 < body.size() && body[k + 1] == '*') {
        const size_t end = body.find("*/", k + 2);
        k = end == std::string_view::npos ? body.size() : end + 1;
        continue;
      }
      clean += body[k];
    }
    // Example: "a{color:RED}" becomes "a{color:rgb(255,0,0);}".
    out += "{" + rewriteDeclarations(clean) + "}";
    i = j + 1;
  }
  return out;
}

}  // namespace platform::web
