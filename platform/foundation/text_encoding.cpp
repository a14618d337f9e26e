/*
 * Maps charset names to numeric encoding identifiers and converts bytes in those encodings to
 * UTF-8 through iconv. A fixed table gives each platform number an iconv name and lower-case
 * aliases. Names iconv accepts that the table lacks get numbers from a mutex-guarded, process-wide
 * list starting at kFirstOwnNumber; it is only appended to, so a number once handed out keeps its
 * meaning. decodeToUTF8 turns a number back into an iconv name, looking in the table first and
 * then in that list, and runs the conversion; UTF-8 is only validated.
 */
#include "platform/foundation/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform::text {
namespace {

// The platform's own numbers, with the names replies use for them.
struct KnownEncoding {
  unsigned number;
  // Passed to iconv_open as the source encoding when decoding.
  const char* iconvName;
  std::vector<const char*> names;  // lower case
};

// Allocated once and never freed, so the table stays usable even during static destruction; both
// directions search it linearly and take the first match.
const std::vector<KnownEncoding>& knownEncodings() {
  static const auto* known = new std::vector<KnownEncoding>{
      {kASCIIStringEncoding, "US-ASCII", {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us", "us", "csascii"}},
      {3, "EUC-JP", {"euc-jp", "eucjp", "cseucpkdfmtjapanese"}},
      {kUTF8StringEncoding, "UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8"}},
      {kISOLatin1StringEncoding, "ISO-8859-1",
       {"iso-8859-1", "iso_8859-1", "iso8859-1", "iso_8859-1:1987", "latin1", "l1", "iso-ir-100", "ibm819", "cp819",
        "csisolatin1"}},
      {8, "SHIFT_JIS", {"shift_jis", "shift-jis", "sjis", "ms_kanji", "csshiftjis"}},
      {9, "ISO-8859-2", {"iso-8859-2", "iso_8859-2", "iso8859-2", "latin2", "l2", "csisolatin2"}},
      {kUnicodeStringEncoding, "UTF-16", {"utf-16", "utf16", "iso-10646-ucs-2", "ucs-2"}},
      {11, "WINDOWS-1251", {"windows-1251", "cp1251"}},
      {12, "WINDOWS-1252", {"windows-1252", "cp1252"}},
      {13, "WINDOWS-1253", {"windows-1253", "cp1253"}},
      {14, "WINDOWS-1254", {"windows-1254", "cp1254"}},
      {15, "WINDOWS-1250", {"windows-1250", "cp1250"}},
      {21, "ISO-2022-JP", {"iso-2022-jp", "csiso2022jp"}},
      {30, "MACINTOSH", {"macintosh", "mac", "x-mac-roman", "csmacintosh"}},
      {0x90000100, "UTF-16BE", {"utf-16be"}},
      {0x94000100, "UTF-16LE", {"utf-16le"}},
      {0x8C000100, "UTF-32", {"utf-32"}},
      {0x98000100, "UTF-32BE", {"utf-32be"}},
      {0x9C000100, "UTF-32LE", {"utf-32le"}},
      {0x80000203, "ISO-8859-3", {"iso-8859-3", "iso_8859-3", "latin3", "l3"}},
      {0x80000204, "ISO-8859-4", {"iso-8859-4", "iso_8859-4", "latin4", "l4"}},
      {0x80000205, "ISO-8859-5", {"iso-8859-5", "iso_8859-5", "cyrillic"}},
      {0x80000206, "ISO-8859-6", {"iso-8859-6", "iso_8859-6", "arabic"}},
      {0x80000207, "ISO-8859-7", {"iso-8859-7", "iso_8859-7", "greek"}},
      {0x80000208, "ISO-8859-8", {"iso-8859-8", "iso_8859-8", "hebrew"}},
      {0x80000209, "ISO-8859-9", {"iso-8859-9", "iso_8859-9", "latin5", "l5"}},
      {0x8000020A, "ISO-8859-10", {"iso-8859-10", "iso_8859-10", "latin6", "l6"}},
      {0x8000020B, "ISO-8859-11", {"iso-8859-11", "iso_8859-11"}},
      {0x8000020D, "ISO-8859-13", {"iso-8859-13", "iso_8859-13", "latin7"}},
      {0x8000020E, "ISO-8859-14", {"iso-8859-14", "iso_8859-14", "latin8", "l8"}},
      {0x8000020F, "ISO-8859-15", {"iso-8859-15", "iso_8859-15", "latin-9", "latin9", "l9"}},
      {0x80000210, "ISO-8859-16", {"iso-8859-16", "iso_8859-16", "latin10", "l10"}},
      {0x80000505, "WINDOWS-1255", {"windows-1255", "cp1255"}},
      {0x80000506, "WINDOWS-1256", {"windows-1256", "cp1256"}},
      {0x80000507, "WINDOWS-1257", {"windows-1257", "cp1257"}},
      {0x80000508, "WINDOWS-1258", {"windows-1258", "cp1258"}},
      {0x80000930, "EUC-CN", {"gb2312", "euc-cn", "csgb2312"}},
      {0x80000632, "GB18030", {"gb18030"}},
      {0x80000631, "GBK", {"gbk", "cp936"}},
      {0x80000A03, "BIG5", {"big5", "csbig5"}},
      {0x80000940, "EUC-KR", {"euc-kr", "cseuckr"}},
      {0x80000A02, "KOI8-R", {"koi8-r", "cskoi8r"}},
      {0x80000A08, "KOI8-U", {"koi8-u"}},
  };
  return *known;
}

// Names iconv knows that have no number above get one for the life of the
// process, from this range; the list is bounded, as names come from replies.
constexpr unsigned kFirstOwnNumber = 0xA0000000;
// Once 1024 names are held, any further name not yet listed gives nullopt, even one iconv accepts.
constexpr size_t kMaxOwnNumbers = 1024;
// Guards ownNames in both directions: name to number and number to name.
std::mutex gOwnMu;
// Index i stands for encoding number kFirstOwnNumber + i; entries are upper-case iconv names.
std::vector<std::string>& ownNames() {
  static auto* names = new std::vector<std::string>();
  return *names;
}

// Only probes: opens a converter from the name to UTF-8 and closes it at once.
bool iconvKnows(const std::string& name) {
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

// A table number maps straight to its iconv name. Otherwise, for example, kFirstOwnNumber + 2 maps
// to ownNames()[2] if at least three names are held; numbers below the range return early without
// taking the lock.
std::optional<std::string> iconvNameOf(unsigned encoding) {
  for (const auto& k : knownEncodings())
    if (k.number == encoding) return std::string(k.iconvName);
  if (encoding < kFirstOwnNumber) return std::nullopt;
  std::lock_guard<std::mutex> lock(gOwnMu);
  const size_t index = encoding - kFirstOwnNumber;
  if (index >= ownNames().size()) return std::nullopt;
  return ownNames()[index];
}

}  // namespace

std::optional<unsigned> encodingForCharsetName(std::string_view raw) {
  std::string_view name = trimBlanks(raw);
  // Strips only one pair, and only when both ends carry the same quote: " 'ISO-8859-1' " is
  // trimmed, unquoted and trimmed again to ISO-8859-1.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
    name = trimBlanks(name.substr(1, name.size() - 2));
  // The 64-character limit bounds what is probed and stored.
  if (name.empty() || name.size() > 64) return std::nullopt;
  // Only what charset names are made of: iconv reads more than a name after a "/".
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.' || c == ':' || c == '+';
    if (!ok) return std::nullopt;
  }
  // Table aliases are stored in lower case, so any spelling matches after this.
  const std::string lower = toLowerAscii(name);
  for (const auto& k : knownEncodings())
    for (const char* n : k.names)
      if (lower == n) return k.number;
  std::string upper;
  // Own names are kept upper-cased, so "CP437" and "cp437" both become "CP437" and get one number.
  for (char c : lower) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::lock_guard<std::mutex> lock(gOwnMu);
  auto& own = ownNames();
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i] == upper) return kFirstOwnNumber + static_cast<unsigned>(i);
  // A name iconv rejects is not stored, so a later call probes it again.
  if (own.size() >= kMaxOwnNumbers || !iconvKnows(upper)) return std::nullopt;
  own.push_back(upper);
  return kFirstOwnNumber + static_cast<unsigned>(own.size() - 1);
}

std::optional<std::string> decodeToUTF8(const Data& bytes, unsigned encoding) {
  const std::string_view in(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (encoding == kUTF8StringEncoding) {
    if (!isValidUtf8(in)) return std::nullopt;
    return std::string(in);
  }
  const auto name = iconvNameOf(encoding);
  if (!name) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", name->c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Starts at twice the input plus 16 bytes (3 input bytes give 22) and doubles on E2BIG.
  std::string out(in.size() * 2 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  size_t produced = 0;
  bool ok = true;
  // Input first; then (no input) what a stateful encoding still holds.
  for (bool flushing = false;;) {
    // Rebuilt from produced each pass, because a resize may move the buffer.
    char* outPtr = out.data() + produced;
    size_t outLeft = out.size() - produced;
    const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                               : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int failure = rc == static_cast<size_t>(-1) ? errno : 0;
    // Counts what iconv wrote even on a failing call, so a resize keeps converted text, while
    // inPtr and inLeft have already moved past the consumed input.
    produced = out.size() - outLeft;
    // Grows the buffer and retries the same phase; conversion resumes where it stopped.
    if (failure == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (failure != 0) {
      ok = false;  // bytes that are not text in this encoding, or cut short
      break;
    }
    if (flushing) break;
    // The input phase repeats until all input is consumed, and then one flush call runs.
    flushing = inLeft == 0;
  }
  // Closed on success and on failure alike.
  iconv_close(cd);
  if (!ok) return std::nullopt;
  // Drops the unused tail of the buffer.
  out.resize(produced);
  return out;
}

}  // namespace platform::text
