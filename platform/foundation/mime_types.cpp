/*
 * Builds one extension-to-type table from the system files on first use and answers lookups from
 * it. readMimeTypesList and readMimeGlobs split text into lines, keep only entries whose type and
 * extension pass the shape checks, and insert with emplace, so an extension already present keeps
 * its first type; /etc/mime.types is read before the globs and so wins. The table is built once,
 * through a function-static initialiser, and never freed.
 */
#include "platform/foundation/mime_types.h"

#include <fstream>
#include <mutex>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform {
namespace {

// Either file is well under a megabyte; more is not a database.
constexpr std::streamsize kMaxDatabaseBytes = 8 << 20;

std::optional<std::string> readCapped(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads one byte past the cap so a file of exactly 8 MiB is accepted and anything longer is
  // refused rather than cut.
  std::string text(static_cast<size_t>(kMaxDatabaseBytes) + 1, '\0');
  in.read(text.data(), kMaxDatabaseBytes + 1);
  if (in.gcount() > kMaxDatabaseBytes) return std::nullopt;
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// A type is "top/sub" of printable characters; anything else is no entry.
bool looksLikeType(std::string_view type) {
  const size_t slash = type.find('/');
  // Needs a non-empty part on each side of the first slash and at most 255 characters; e.g.
  // "text/" and "/plain" fail.
  if (slash == 0 || slash == std::string_view::npos || slash + 1 == type.size() || type.size() > 255) return false;
  for (char c : type)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return false;
  return true;
}

bool looksLikeExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 64) return false;
  for (char c : ext)
    if (static_cast<unsigned char>(c) <= ' ' || c == '*' || c == '?' || c == '[' || c == ']' || c == '/' ||
        static_cast<unsigned char>(c) >= 0x7f)
      return false;
  return true;
}

template <typename F>
void forEachLine(std::string_view text, F&& f) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A final line without a newline is still passed; an empty text passes none.
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

const MimeTypeTable& systemTable() {
  static MimeTypeTable* table = [] {
    auto* t = new MimeTypeTable();
    if (auto list = readCapped("/etc/mime.types")) readMimeTypesList(*list, *t);
    if (auto globs = readCapped("/usr/share/mime/globs2")) readMimeGlobs(*globs, *t);
    return t;
  }();
  return *table;
}

}  // namespace

void readMimeTypesList(std::string_view text, MimeTypeTable& into) {
  forEachLine(text, [&](std::string_view line) {
    // Everything from '#' on is a comment, even mid-line.
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> words;
    while (true) {
      const size_t start = line.find_first_not_of(" \t\r");
      if (start == std::string_view::npos) break;
      line.remove_prefix(start);
      const size_t end = line.find_first_of(" \t\r");
      words.push_back(line.substr(0, end));
      if (end == std::string_view::npos) break;
      line.remove_prefix(end);
    }
    // The first word is the type and every following word an extension; a bad extension is skipped
    // alone, a bad type drops the line.
    if (words.size() < 2 || !looksLikeType(words[0])) return;
    for (size_t i = 1; i < words.size(); ++i)
      if (looksLikeExtension(words[i])) into.emplace(toLowerAscii(words[i]), std::string(words[0]));
  });
}

void readMimeGlobs(std::string_view text, MimeTypeTable& into) {
  forEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return;
    const size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view type = line.substr(first + 1, second - first - 1);
    std::string_view glob = line.substr(second + 1);
    // e.g. "50:text/x-c:*.c:cs" gives type text/x-c and glob *.c.
    glob = glob.substr(0, glob.find(':'));  // flags follow
    if (glob.size() < 3 || glob.substr(0, 2) != "*." || !looksLikeType(type)) return;
    const std::string_view ext = glob.substr(2);
    // Globs such as "*.tar.gz" are skipped: only single-part extensions are kept.
    if (ext.find('.') != std::string_view::npos || !looksLikeExtension(ext)) return;
    into.emplace(toLowerAscii(ext), std::string(type));
  });
}

std::optional<std::string> mimeTypeForExtension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  const auto& table = systemTable();
  auto it = table.find(toLowerAscii(extension));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform
