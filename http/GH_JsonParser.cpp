#include "http/GH_JsonParser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>

#include "http/GH_JsonScan.h"
#include "http/GH_JsonStreamParser.h"
#include "http/GH_JsonStreamParserAdapter.h"
#include "http/GH_JsonTokeniser.h"

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char* skipJsonSpace(const char* p, const char* end) {
  // Compact text has none: one test for the common case.
  while (p != end && static_cast<unsigned char>(*p) <= ' ' && isJsonSpace(*p)) ++p;
  return p;
}

// Hex digits' values, -1 for other bytes.
struct HexTable {
  signed char value[256] = {};
  constexpr HexTable() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) value['a' + i] = value['A' + i] = static_cast<signed char>(10 + i);
  }
};
constexpr HexTable kHex;

// What each one-letter escape stands for; 0 for \u and for letters that are
// no escape.
struct UnescapeTable {
  char value[256] = {};
  constexpr UnescapeTable() {
    const char pairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'/', '/'}, {'b', '\b'},
                             {'f', '\f'}, {'n', '\n'},   {'r', '\r'}, {'t', '\t'}};
    for (const auto& [letter, meaning] : pairs) value[static_cast<unsigned char>(letter)] = meaning;
  }
};
constexpr UnescapeTable kUnescape;

// The 16-bit unit of the four hex digits at p, or -1.
[[gnu::always_inline]] inline int hexQuad(const char* p) {
  const int a = kHex.value[static_cast<unsigned char>(p[0])], b = kHex.value[static_cast<unsigned char>(p[1])],
            c = kHex.value[static_cast<unsigned char>(p[2])], d = kHex.value[static_cast<unsigned char>(p[3])];
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

[[gnu::always_inline]] inline char* putUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Reads a whole document in one pass over the text, without the stream
// parser's per-token state objects and delegate calls. It accepts exactly what
// the stream parser accepts and builds the same value; on anything else it
// gives up, and the stream parser reads the text again to word the error.
class DocumentReader {
 public:
  explicit DocumentReader(unsigned maxDepth) : _maxDepth(maxDepth) { _frames.reserve(std::min(maxDepth, 64u)); }

  // Everything it calls is built in line (but the rare paths marked
  // otherwise): left to itself, the compiler calls out for the steps of each
  // member, a tenth of a document's read.
  [[gnu::flatten]] std::optional<platform::Value> read(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    p = skipJsonSpace(p, end);
    if (p == end || (*p != '[' && *p != '{')) return std::nullopt;
    if (!open(*p++ == '{')) return std::nullopt;
    for (;;) {
      // At the start of a member: after the opening bracket or a separator.
      Frame& frame = _frames.back();
      p = skipJsonSpace(p, end);
      if (p == end) return std::nullopt;
      // Each member is read straight into its place in its container; one
      // that is itself a container fills its place when it closes.
      platform::Value* slot;
      bool closed = false;
      if (frame.object) {
        if (*p == '"') {
          std::string_view key;
          if (!readString(++p, end, &key)) return std::nullopt;
          p = skipJsonSpace(p, end);
          if (p == end || *p != ':') return std::nullopt;
          p = skipJsonSpace(p + 1, end);
          if (p == end) return std::nullopt;
          slot = &frame.entries.add(paddedText(key, end));
        } else if (*p == '}' && frame.empty) {
          closed = true;
        } else {
          return std::nullopt;
        }
      } else if (*p == ']' && frame.empty) {
        closed = true;
      } else {
        if (frame.items.size() == frame.items.capacity()) frame.makeRoom();
        slot = &frame.items.emplace_back();
      }
      if (!closed) {
        frame.empty = false;
        switch (*p) {
          case '"': {
            std::string_view s;
            if (!readString(++p, end, &s)) return std::nullopt;
            GH_JsonPlaceValue(slot, [&] { return platform::Value(paddedText(s, end)); });
            break;
          }
          case '-':
          case '0': case '1': case '2': case '3': case '4':
          case '5': case '6': case '7': case '8': case '9': {
            if (GH_JsonTokeniser::readNumberQuick(&p, end, slot)) break;
            size_t i = static_cast<size_t>(p - text.data());
            const char* error;
            if (GH_JsonTokeniser::readNumberSlow(text.data(), text.size(), &i, slot, &error) != kGH_JsonTokenNumber)
              return std::nullopt;
            p = text.data() + i;
            break;
          }
          case 't':
            if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return std::nullopt;
            GH_JsonPlaceValue(slot, [] { return platform::Value(true); });
            p += 4;
            break;
          case 'f':
            if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return std::nullopt;
            GH_JsonPlaceValue(slot, [] { return platform::Value(false); });
            p += 5;
            break;
          case 'n':
            if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return std::nullopt;
            p += 4;
            break;
          case '[':
          case '{':
            if (!open(*p++ == '{')) return std::nullopt;
            continue;
          default: return std::nullopt;
        }
      }
      // After a member's value (or at the close of an empty container): a
      // separator, or the end of the container, which may end containers
      // around it in turn.
      for (;;) {
        if (!closed) {
          p = skipJsonSpace(p, end);
          if (p == end) return std::nullopt;
          if (*p == ',') {
            ++p;
            break;
          }
          if (*p != (_frames.back().object ? '}' : ']')) return std::nullopt;
        }
        ++p;
        closed = false;
        close();
        if (_frames.empty()) {
          // Only white space may follow the outermost value.
          if (skipJsonSpace(p, end) != end) return std::nullopt;
          return std::move(_result);
        }
      }
    }
  }

 private:
  struct Frame {
    Frame(bool isObject, size_t guess) : object(isObject), entries(isObject ? guess : 0) {
      if (!isObject) items.reserve(guess);
    }
    // Room for more members, out of line. A long array is gathered in
    // pieces of growing size rather than moved to ever larger room: each
    // member then moves once, at the close.
    [[gnu::noinline]] void makeRoom() {
      const size_t room = items.size();
      if (room < kMaxGuess) {
        items.reserve(std::max<size_t>(2 * room, 4));
        return;
      }
      chunks.push_back(std::move(items));
      items = platform::Array();
      items.reserve(std::min(2 * room, kMaxChunk));
    }
    // The members gathered in pieces, put together.
    void joinChunks() {
      size_t n = items.size();
      for (const platform::Array& c : chunks) n += c.size();
      platform::Array all;
      all.reserve(n);
      for (platform::Array& c : chunks) all.insert(all.end(), std::make_move_iterator(c.begin()), std::make_move_iterator(c.end()));
      all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
      items = std::move(all);
      chunks.clear();
    }
    bool object;
    bool empty = true;
    platform::Array items;                  // an array's members (the last piece of a long one)
    platform::Dictionary::Builder entries;  // an object's
    std::vector<platform::Array> chunks;    // a long array's earlier pieces
  };
  // Containers side by side tend to be of one size: each starts with room for
  // as many members as the last of its kind closed at its depth had, up to this.
  static constexpr size_t kMaxGuess = 256;
  // Pieces double up to this many members: few pieces, none of them huge.
  static constexpr size_t kMaxChunk = 16384;
  // Room the scratch buffer keeps past its text: a block and an escape.
  static constexpr size_t kScratchSpare = 64;

  // A string read (in the document, or decoded in the scratch buffer, which
  // keeps room past its text) as text that may be read past its end. Only
  // one at the very end of the document is copied out to be so.
  platform::PaddedText paddedText(std::string_view s, const char* end) {
    const std::less<const char*> before;
    if (before(s.data(), _scratch.data()) || !before(s.data(), _scratch.data() + _scratch.size())) {
      if (static_cast<size_t>(end - s.data()) < platform::PaddedText::kReadable) [[unlikely]]
        return {copyToScratch(s)};
    }
    return {s};
  }
  [[gnu::noinline]] std::string_view copyToScratch(std::string_view s) {
    if (_scratch.size() < s.size() + kScratchSpare) _scratch.resize(s.size() + kScratchSpare);
    std::memcpy(_scratch.data(), s.data(), s.size());
    return std::string_view(_scratch.data(), s.size());
  }

  // `p` is past the opening quote; on success past the closing one, with the
  // text in `out` (in the document, or decoded in the scratch buffer).
  bool readString(const char*& p, const char* end, std::string_view* out) {
    bool high = false;
    const char* stop = GH_JsonScan::findStop(p, end, &high);
    if (stop == end || *stop != '"') return decodeString(p, end, stop, high, out);
    if (high && !GH_JsonScan::validUtf8(p, stop)) return false;
    *out = std::string_view(p, static_cast<size_t>(stop - p));
    p = stop + 1;
    return true;
  }

  // A string with escapes: runs of plain text, copied as they are scanned,
  // and decoded escapes are put together in the scratch buffer.
  [[gnu::noinline]] bool decodeString(const char*& p, const char* end, const char* stop, bool high,
                                      std::string_view* out) {
    // The first run, which the caller has scanned.
    size_t n = static_cast<size_t>(stop - p);
    if (high && !GH_JsonScan::validUtf8(p, stop)) return false;
    if (_scratch.size() < n + kScratchSpare) _scratch.resize(n + kScratchSpare);
    // Kept at hand: writes through `to` could otherwise be the buffer's own fields.
    char* base = _scratch.data();
    char* limit = base + _scratch.size();
    std::memcpy(base, p, n);
    char* to = base + n;
    const char* s = stop;
    for (;;) {
      if (s == end) return false;
      if (*s == '"') break;
      // A control character, or a backslash with its escape after it.
      if (*s != '\\' || end - s < 2) return false;
      // One test for the one-letter escapes: a jump by the letter is
      // mispredicted as often as letters in text vary.
      if (const char c = kUnescape.value[static_cast<unsigned char>(s[1])]) {
        *to++ = c;
      } else {
        if (s[1] != 'u' || end - s < 6) return false;
        const int unit = hexQuad(s + 2);
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          // A pair: the low half must follow as a second escape.
          if (end - s < 12 || s[6] != '\\' || s[7] != 'u') return false;
          const int low = hexQuad(s + 8);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          to = putUtf8(to, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                               (static_cast<char32_t>(low) - 0xDC00));
          s += 6;
        } else {
          to = putUtf8(to, static_cast<char32_t>(unit));
        }
        s += 4;
      }
      s += 2;
      // The next run, a block at a time, with room kept for a block and an
      // escape. It is checked as UTF-8 from the first block with a byte from
      // 0x80 up: what comes before is ASCII.
      size_t checkFrom = SIZE_MAX;
      for (;;) {
        if (static_cast<size_t>(limit - to) < kScratchSpare) {
          const size_t used = static_cast<size_t>(to - base);
          _scratch.resize(2 * _scratch.size());
          base = _scratch.data();
          limit = base + _scratch.size();
          to = base + used;
        }
        bool blockHigh = false;
        const char* from = s;
        if (end - s < GH_JsonScan::kBlock) {
          // Near the end of the text.
          s = GH_JsonScan::findStop(s, end, &blockHigh);
          std::memcpy(to, from, static_cast<size_t>(s - from));
        } else {
          std::memcpy(to, s, GH_JsonScan::kBlock);
          s += GH_JsonScan::scanBlock(s, &blockHigh);
        }
        if (blockHigh && checkFrom == SIZE_MAX) checkFrom = static_cast<size_t>(to - base);
        to += s - from;
        if (s - from < GH_JsonScan::kBlock) break;
      }
      if (checkFrom != SIZE_MAX && !GH_JsonScan::validUtf8(base + checkFrom, to)) return false;
    }
    *out = std::string_view(base, static_cast<size_t>(to - base));
    p = s + 1;
    return true;
  }

  bool open(bool object) {
    const size_t depth = _frames.size();
    if (depth >= _maxDepth) return false;
    const std::vector<size_t>& sizes = object ? _objectSizes : _arraySizes;
    _frames.emplace_back(object, depth < sizes.size() ? sizes[depth] : 0);
    return true;
  }

  void close() {
    Frame& frame = _frames.back();
    const size_t depth = _frames.size() - 1;
    std::vector<size_t>& sizes = frame.object ? _objectSizes : _arraySizes;
    if (depth >= sizes.size()) sizes.resize(depth + 1);
    // The container's place in the one around it was made when it opened.
    platform::Value* place = &_result;
    if (depth > 0) {
      Frame& outer = _frames[depth - 1];
      place = outer.object ? &outer.entries.valueAt(outer.entries.size() - 1) : &outer.items.back();
    }
    if (frame.object) {
      sizes[depth] = std::min(frame.entries.size(), kMaxGuess);
      GH_JsonPlaceValue(place, [&] { return platform::Value(frame.entries.finish()); });
    } else {
      if (!frame.chunks.empty()) frame.joinChunks();
      platform::Array& items = frame.items;
      sizes[depth] = std::min(items.size(), kMaxGuess);
      // A guess well over the size gives its room back.
      if (items.capacity() - items.size() > items.size() / 2 + 2) items.shrink_to_fit();
      GH_JsonPlaceValue(place, [&] { return platform::Value::packedArray(std::move(items)); });
    }
    _frames.pop_back();
  }

  unsigned _maxDepth;
  std::vector<Frame> _frames;
  platform::Value _result;
  std::vector<size_t> _arraySizes, _objectSizes;  // by depth
  std::string _scratch;                           // decoded strings
};

}  // namespace

std::optional<platform::Value> GH_JsonParser::parseBytes(std::string_view text) {
  {
    DocumentReader reader(_maxDepth);
    if (auto value = reader.read(text)) return value;
  }
  GH_JsonStreamParserAccumulator accumulator;
  GH_JsonStreamParserAdapter adapter;
  adapter.setDelegate(&accumulator);
  GH_JsonStreamParser parser;
  parser.setMaxDepth(_maxDepth);
  parser.setDelegate(&adapter);
  switch (parser.parse(text)) {
    case GH_JsonParserComplete: return accumulator.takeValue();
    case GH_JsonParserWaitingForData: _error = "Unexpected end of input"; return std::nullopt;
    default: _error = parser.error(); return std::nullopt;
  }
}

std::optional<platform::Value> GH_JsonParser::objectWithData(const platform::Data* data) {
  if (!data) {
    _error = "Input was 'nil'";
    return std::nullopt;
  }
  return parseBytes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::optional<platform::Value> GH_JsonParser::objectWithString(std::optional<std::string_view> string) {
  if (!string) {
    _error = "Input was 'nil'";
    return std::nullopt;
  }
  return parseBytes(*string);
}

std::optional<platform::Value> GH_JsonParser::objectWithStringError(std::optional<std::string_view> string,
                                                                    platform::Error* error) {
  auto result = objectWithString(string);
  if (!result && error) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", _error);
    *error = platform::Error{kGH_JsonParserErrorDomain, 0, platform::Value(std::move(info))};
  }
  return result;
}
