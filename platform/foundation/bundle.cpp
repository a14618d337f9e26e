/*
 * Locates the application's resource folder and finds resource files by name and type. Info.plist
 * and strings tables are loaded on first use and cached under mu_ until reset() points the bundle
 * at another folder. Strings files are decoded to UTF-8 text and parsed by StringsParser into a
 * Dictionary that keeps the entries read before the first syntax error.
 */
#include "platform/foundation/bundle.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// /proc/self/exe is the Linux link to the running executable, so the default is Resources beside
// it. If the link cannot be read, the relative "Resources" is used, which resolves against the
// working directory at each access.
fs::path defaultResourceDir() {
  // "--bundle-dir=" or $BOWLING_BUNDLE_DIR.
  if (auto d = Settings::shared().find("bundle-dir"); d && !d->empty()) return fs::path(*d);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe.parent_path() / "Resources";
  return fs::path("Resources");
}

// Keeps lookups inside the resource folder: "sub/a.png" passes, while an empty name, an absolute
// path or any ".." component such as "a/../b" is refused.
bool safeRelativeName(const std::string& name) {
  if (name.empty()) return false;
  fs::path p(name);
  if (p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

// Built on the first call from defaultResourceDir(), so the setting must be in place before then.
Bundle& Bundle::main() {
  static Bundle b(defaultResourceDir());
  return b;
}

void Bundle::setMainResourceDir(const fs::path& dir) { main().reset(dir); }

Bundle::Bundle(fs::path resourceDir) : dir_(std::move(resourceDir)) {}

// Dropping the cached Info dictionary and tables makes the next lookup read from the new folder.
void Bundle::reset(fs::path dir) {
  std::lock_guard<std::mutex> lock(mu_);
  dir_ = std::move(dir);
  info_.reset();
  tables_.clear();
}

fs::path Bundle::resourceDir() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dir_;
}

// Example: name "icon" with type "png" tries "icon.png"; name "icon.png" with type ".png" tries
// "icon.png.png" and then "icon.png". Each candidate is looked for in the folder itself before
// en.lproj, and only regular files count.
std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
  std::vector<std::string> candidates;
  if (type.empty()) {
    candidates.push_back(name);
  } else {
    std::string ext = type[0] == '.' ? type : "." + type;
    candidates.push_back(name + ext);
    if (hasSuffix(name, ext)) candidates.push_back(name);
  }
  // A copy of the folder, so mu_ is not held during the filesystem checks.
  fs::path dir = resourceDir();
  for (const std::string& c : candidates) {
    if (!safeRelativeName(c)) continue;
    for (const fs::path& p : {dir / c, dir / "en.lproj" / c}) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p;
    }
  }
  return std::nullopt;
}

Dictionary Bundle::infoDictionary() const {
  std::lock_guard<std::mutex> lock(mu_);
  // The empty dictionary is stored before reading, so a missing or bad Info.plist is not read
  // again on later calls.
  if (!info_) {
    info_.emplace();
    fs::path p = dir_ / "Info.plist";
    if (files::exists(p)) {
      std::string err;
      auto v = plist::readFile(p, &err);
      if (v && v->isDictionary())
        *info_ = v->dictionary();
      else
        logDiag("bundle", "ignoring unreadable %s: %s", p.c_str(), v ? "not a dictionary" : err.c_str());
    }
  }
  // Returned by value, so a caller keeps its copy after a reset().
  return *info_;
}

std::string Bundle::bundleIdentifier() const {
  std::string id = infoDictionary().get("CFBundleIdentifier").asString();
  // An empty identifier falls back to kDefaultIdentifier.
  return id.empty() ? kDefaultIdentifier : id;
}

// Unlike pathForResource, en.lproj is tried before the folder itself. The first readable file is
// parsed and used even if it holds a syntax error. A table found in neither place is cached empty,
// so it is not looked for again until reset().
std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
  std::string name = (table.empty() ? std::string("Localizable") : table) + ".strings";
  std::lock_guard<std::mutex> lock(mu_);
  auto it = tables_.find(name);
  if (it == tables_.end()) {
    Dictionary d;
    if (safeRelativeName(name)) {
      for (const fs::path& p : {dir_ / "en.lproj" / name, dir_ / name}) {
        auto bytes = files::readText(p);
        if (!bytes) continue;
        std::string err;
        d = parseStringsFile(*bytes, &err);
        if (!err.empty()) logDiag("bundle", "%s: %s", p.c_str(), err.c_str());
        break;
      }
    }
    it = tables_.emplace(name, std::move(d)).first;
  }
  const Value& v = it->second.get(key);
  // A key that is missing, or whose value is not a string, answers the key itself.
  return v.isString() ? v.string() : key;
}

// --- strings files ---

namespace {

// With a UTF-16 byte-order mark in either order, the bytes after it are paired into 16-bit units
// and converted, and an odd final byte is dropped. Otherwise the text is taken as UTF-8.
std::string decodeText(std::string_view b) {
  if (b.size() >= 2 && ((uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE) ||
                        (uint8_t(b[0]) == 0xFE && uint8_t(b[1]) == 0xFF))) {
    bool little = uint8_t(b[0]) == 0xFF;
    std::u16string u;
    for (size_t i = 2; i + 1 < b.size(); i += 2) {
      auto lo = uint8_t(b[i]), hi = uint8_t(b[i + 1]);
      u += little ? char16_t(lo | (hi << 8)) : char16_t(hi | (lo << 8));
    }
    return fromUtf16(u);
  }
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  // Bytes that are not UTF-8 become U+FFFD: the text drawing refuses a string holding one.
  return isValidUtf8(b) ? std::string(b) : fromUtf16(toUtf16(b));
}

// Walks `s` with the index `i`. The first failure is kept in `error`, and the caller stops at it.
struct StringsParser {
  std::string_view s;
  size_t i = 0;
  std::string error;
  // Counted only when an error is reported, by scanning newlines up to `i`.
  int line() const {
    int n = 1;
    for (size_t k = 0; k < i && k < s.size(); ++k) n += s[k] == '\n';
    return n;
  }
  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at line " + std::to_string(line());
    return false;
  }
  // Skips blanks and comments; false on an unterminated comment.
  bool skip() {
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i;
      } else if (s.substr(i, 2) == "//") {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s.substr(i, 2) == "/*") {
        size_t e = s.find("*/", i + 2);
        if (e == std::string_view::npos) return fail("unterminated comment");
        i = e + 2;
      } else {
        break;
      }
    }
    return true;
  }
  static bool bareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '$' || c == ':' || c == '/' || c == '-';
  }
  // Reads either a quoted string with escapes or a run of bare characters. A quoted string needs
  // its closing quote: reaching the end, even just after a backslash, fails as unterminated.
  bool token(std::string& out) {
    out.clear();
    if (i >= s.size()) return fail("unexpected end");
    if (s[i] != '"') {
      size_t start = i;
      while (i < s.size() && bareChar(s[i])) ++i;
      // No bare character at `i`, for example a stray '=' where a key should start; `i` is in
      // range because of the end check above.
      if (i == start) return fail(std::string("unexpected '") + s[i] + "'");
      out = std::string(s.substr(start, i - start));
      return true;
    }
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'U':
        case 'u': {
          char16_t unit = 0;
          int n = 0;
          while (n < 4 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
            char h = s[i++];
            unit = static_cast<char16_t>(unit * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
            ++n;
          }
          if (n == 0) return fail("bad \\U escape");
          std::u16string units(1, unit);
          // A surrogate pair spelled as two escapes.
          if (unit >= 0xD800 && unit <= 0xDBFF && s.substr(i, 2).size() == 2 && s[i] == '\\' &&
              (s[i + 1] == 'U' || s[i + 1] == 'u')) {
            size_t save = i;
            i += 2;
            char16_t low = 0;
            int m = 0;
            while (m < 4 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
              char h = s[i++];
              low = static_cast<char16_t>(low * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10));
              ++m;
            }
            if (m == 4 && low >= 0xDC00 && low <= 0xDFFF)
              units += low;
            else
              i = save;
          }
          out += fromUtf16(units);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {  // octal
            // Up to three octal digits, so the largest value is 0777 (511); "\101" gives 65, the
            // letter A.
            int v = e - '0', n = 1;
            while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') v = v * 8 + (s[i++] - '0'), ++n;
            // A character by its number, never a lone byte that is not UTF-8.
            out += fromUtf16(std::u16string(1, static_cast<char16_t>(v)));
          } else {
            out += e;  // \" \\ \' and anything else stand for themselves
          }
      }
    }
    if (i >= s.size()) return fail("unterminated string");
    ++i;
    return true;
  }
  // Entries parsed before a failure are kept; after a failure the loop stops and returns them.
  Dictionary parse() {
    Dictionary d;
    std::string key, value;
    while (skip() && i < s.size()) {
      if (!token(key) || !skip()) break;
      if (i < s.size() && s[i] == ';') {  // "key"; means the key is its own value
        ++i;
        d.set(key, Value(key));
        continue;
      }
      if (i >= s.size() || s[i] != '=') {
        fail("expected '='");
        break;
      }
      ++i;
      if (!skip() || !token(value) || !skip()) break;
      if (i >= s.size() || s[i] != ';') {
        fail("expected ';'");
        break;
      }
      ++i;
      d.set(key, Value(value));
    }
    return d;
  }
};

}  // namespace

// `text` owns the decoded bytes that the parser's string_view points into, so it must outlive
// parse().
Dictionary parseStringsFile(std::string_view bytes, std::string* error) {
  std::string text = decodeText(bytes);
  StringsParser p;
  p.s = text;
  Dictionary d = p.parse();
  if (error) *error = p.error;
  return d;
}

}  // namespace platform
