#include "http/GH_JsonParser.h"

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
      // Numbers are read straight into their place.
      platform::Value& slot = _values.emplace_back();
      switch (_tokeniser.getToken(&_token, &slot)) {
        case kGH_JsonTokenNumber: break;
        case kGH_JsonTokenString:
          slot = platform::Value(_token.isView ? _token.view : std::string_view(_token.string));
          break;
        case kGH_JsonTokenTrue: slot = platform::Value(true); break;
        case kGH_JsonTokenFalse: slot = platform::Value(false); break;
        case kGH_JsonTokenNull: break;
        case kGH_JsonTokenArrayEnd:
          _values.pop_back();
          if (object || !empty || !close()) return std::nullopt;
          break;
        case kGH_JsonTokenArrayStart:
          _values.pop_back();
          if (!open(false)) return std::nullopt;
          continue;
        case kGH_JsonTokenObjectStart:
          _values.pop_back();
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
  };

  int next() { return _tokeniser.getToken(&_token); }

  bool open(bool object) {
    if (_frames.size() >= _maxDepth) return false;
    _frames.push_back(Frame{object, true, _values.size(), _keys.size()});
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
    const Frame frame = _frames.back();
    _frames.pop_back();
    const size_t n = _values.size() - frame.firstValue;
    platform::Value finished =
        frame.object
            ? GH_JsonStreamParserAdapter::makeDictionary(_keys.data() + frame.firstKey,
                                                         _values.data() + frame.firstValue, n)
            : GH_JsonStreamParserAdapter::makeArray(_values.data() + frame.firstValue, n);
    _values.resize(frame.firstValue);
    _keys.resize(frame.firstKey);
    _values.push_back(std::move(finished));
    return true;
  }

  unsigned _maxDepth;
  GH_JsonTokeniser _tokeniser;
  GH_JsonToken _token;
  std::vector<Frame> _frames;
  std::vector<platform::Value> _values;
  std::vector<std::string> _keys;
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
