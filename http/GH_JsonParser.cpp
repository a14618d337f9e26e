#include "http/GH_JsonParser.h"

#include <algorithm>

#include "http/GH_JsonStreamParser.h"
#include "http/GH_JsonStreamParserAdapter.h"
#include "http/GH_JsonTokeniser.h"

namespace {

// Reads a whole document straight from the tokens, without the stream
// parser's per-token state objects and delegate calls. It accepts exactly what
// the stream parser accepts and builds the same value; on anything else it
// gives up, and the stream parser reads the text again to word the error.
class DocumentReader {
 public:
  // The text outlives the reader, so strings are taken from it directly.
  explicit DocumentReader(unsigned maxDepth) : _maxDepth(maxDepth) {
    _tokeniser.setBorrowStrings(true);
    _values.reserve(64);
    _keys.reserve(32);
    _frames.reserve(std::min(maxDepth, 64u));
  }

  std::optional<platform::Value> read(std::string_view text) {
    _tokeniser.appendData(text);
    const int first = next();
    if (first != kGH_JsonTokenArrayStart && first != kGH_JsonTokenObjectStart) return std::nullopt;
    if (!open(first == kGH_JsonTokenObjectStart)) return std::nullopt;
    while (!_frames.empty()) {
      // At the start of a member: after the opening bracket or a separator.
      Frame& frame = _frames.back();
      const bool object = frame.object, empty = frame.empty;
      frame.empty = false;
      if (object) {
        const int t = next();
        if (t == kGH_JsonTokenObjectEnd && empty) {
          if (!close() || !afterValue()) return std::nullopt;
          continue;
        }
        if (t != kGH_JsonTokenString) return std::nullopt;
        // Decoded text is copied out, so the token's buffer keeps its room for the next.
        _keys.emplace_back(_token.isView ? _token.view : std::string_view(_token.string));
        if (next() != kGH_JsonTokenKeyValueSeparator) return std::nullopt;
      }
      // Members of objects wait on a shared stack; those of arrays go straight
      // into their array. Numbers are read straight into their place.
      std::vector<platform::Value>& members = object ? _values : frame.items;
      platform::Value& slot = members.emplace_back();
      switch (_tokeniser.getToken(&_token, &slot)) {
        case kGH_JsonTokenNumber: break;
        case kGH_JsonTokenString:
          slot = platform::Value(_token.isView ? _token.view : std::string_view(_token.string));
          break;
        case kGH_JsonTokenTrue: slot = platform::Value(true); break;
        case kGH_JsonTokenFalse: slot = platform::Value(false); break;
        case kGH_JsonTokenNull: break;
        case kGH_JsonTokenArrayEnd:
          members.pop_back();
          if (object || !empty || !close()) return std::nullopt;
          break;
        case kGH_JsonTokenArrayStart:
          members.pop_back();
          if (!open(false)) return std::nullopt;
          continue;
        case kGH_JsonTokenObjectStart:
          members.pop_back();
          if (!open(true)) return std::nullopt;
          continue;
        default: return std::nullopt;
      }
      if (!afterValue()) return std::nullopt;
    }
    // Only white space may follow the outermost value.
    if (next() != kGH_JsonTokenEOF) return std::nullopt;
    return std::move(_values.back());
  }

 private:
  struct Frame {
    bool object;
    bool empty;
    size_t firstValue;
    size_t firstKey;
    platform::Array items;  // an array's members
  };
  // Arrays side by side tend to be of one size: each starts with room for as
  // many members as the last one closed at its depth had, up to this.
  static constexpr size_t kMaxGuess = 256;

  int next() { return _tokeniser.getToken(&_token); }

  bool open(bool object) {
    const size_t depth = _frames.size();
    if (depth >= _maxDepth) return false;
    Frame& frame = _frames.emplace_back(Frame{object, true, _values.size(), _keys.size(), {}});
    if (!object && depth < _arraySizes.size()) frame.items.reserve(_arraySizes[depth]);
    return true;
  }

  // After a member's value: a separator, or the end of the container, which
  // may end containers around it in turn.
  bool afterValue() {
    while (!_frames.empty()) {
      if (_tokeniser.skipIf(',')) return true;
      const int t = next();
      if (t != (_frames.back().object ? kGH_JsonTokenObjectEnd : kGH_JsonTokenArrayEnd)) return false;
      if (!close()) return false;
    }
    return true;
  }

  bool close() {
    Frame& frame = _frames.back();
    platform::Value finished;
    if (frame.object) {
      const size_t n = _values.size() - frame.firstValue;
      finished = GH_JsonStreamParserAdapter::makeDictionary(_keys.data() + frame.firstKey,
                                                           _values.data() + frame.firstValue, n);
      _values.resize(frame.firstValue);
      _keys.resize(frame.firstKey);
    } else {
      platform::Array& items = frame.items;
      const size_t depth = _frames.size() - 1;
      if (depth >= _arraySizes.size()) _arraySizes.resize(depth + 1);
      _arraySizes[depth] = std::min(items.size(), kMaxGuess);
      // A guess well over the size gives its room back.
      if (items.capacity() - items.size() > items.size() / 2 + 2) items.shrink_to_fit();
      finished = platform::Value(std::move(items));
    }
    _frames.pop_back();
    if (_frames.empty() || _frames.back().object)
      _values.push_back(std::move(finished));
    else
      _frames.back().items.push_back(std::move(finished));
    return true;
  }

  unsigned _maxDepth;
  GH_JsonTokeniser _tokeniser;
  GH_JsonToken _token;
  std::vector<Frame> _frames;
  std::vector<platform::Value> _values;
  std::vector<std::string> _keys;
  std::vector<size_t> _arraySizes;  // by depth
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
