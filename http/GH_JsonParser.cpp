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
      // Each member is read straight into its place in its container; one
      // that is itself a container fills its place when it closes.
      platform::Value* slot;
      if (object) {
        // A key, most likely: read as one without the general dispatch.
        const int t = _tokeniser.nextIs('"') ? _tokeniser.getStringToken(&_token) : next();
        if (t == kGH_JsonTokenObjectEnd && empty) {
          if (!close() || !afterValue()) return std::nullopt;
          continue;
        }
        if (t != kGH_JsonTokenString) return std::nullopt;
        slot = &frame.entries.add(_token.isView ? _token.view : std::string_view(_token.string));
        if (!_tokeniser.skipIf(':')) return std::nullopt;
      } else {
        slot = &frame.items.emplace_back();
      }
      switch (_tokeniser.getToken(&_token, slot)) {
        case kGH_JsonTokenNumber: break;
        case kGH_JsonTokenString:
          // Decoded text is copied out, so the token's buffer keeps its room for the next.
          GH_JsonPlaceValue(slot, [&] {
            return platform::Value(_token.isView ? _token.view : std::string_view(_token.string));
          });
          break;
        case kGH_JsonTokenTrue: GH_JsonPlaceValue(slot, [] { return platform::Value(true); }); break;
        case kGH_JsonTokenFalse: GH_JsonPlaceValue(slot, [] { return platform::Value(false); }); break;
        case kGH_JsonTokenNull: break;
        case kGH_JsonTokenArrayEnd:
          if (object || !empty) return std::nullopt;
          frame.items.pop_back();
          if (!close()) return std::nullopt;
          break;
        case kGH_JsonTokenArrayStart:
          if (!open(false)) return std::nullopt;
          continue;
        case kGH_JsonTokenObjectStart:
          if (!open(true)) return std::nullopt;
          continue;
        default: return std::nullopt;
      }
      if (!afterValue()) return std::nullopt;
    }
    // Only white space may follow the outermost value.
    if (next() != kGH_JsonTokenEOF) return std::nullopt;
    return std::move(_result);
  }

 private:
  struct Frame {
    Frame(bool isObject, size_t guess) : object(isObject), entries(isObject ? guess : 0) {
      if (!isObject) items.reserve(guess);
    }
    bool object;
    bool empty = true;
    platform::Array items;                // an array's members
    platform::Dictionary::Builder entries;  // an object's
  };
  // Containers side by side tend to be of one size: each starts with room for
  // as many members as the last of its kind closed at its depth had, up to this.
  static constexpr size_t kMaxGuess = 256;

  int next() { return _tokeniser.getToken(&_token); }

  bool open(bool object) {
    const size_t depth = _frames.size();
    if (depth >= _maxDepth) return false;
    const std::vector<size_t>& sizes = object ? _objectSizes : _arraySizes;
    _frames.emplace_back(object, depth < sizes.size() ? sizes[depth] : 0);
    return true;
  }

  // After a member's value: a separator, or the end of the container, which
  // may end containers around it in turn.
  bool afterValue() {
    while (!_frames.empty()) {
      if (_tokeniser.skipIf(',')) return true;
      if (!_tokeniser.skipIf(_frames.back().object ? '}' : ']')) return false;
      if (!close()) return false;
    }
    return true;
  }

  bool close() {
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
      platform::Array& items = frame.items;
      sizes[depth] = std::min(items.size(), kMaxGuess);
      // A guess well over the size gives its room back.
      if (items.capacity() - items.size() > items.size() / 2 + 2) items.shrink_to_fit();
      GH_JsonPlaceValue(place, [&] { return platform::Value(std::move(items)); });
    }
    _frames.pop_back();
    return true;
  }

  unsigned _maxDepth;
  GH_JsonTokeniser _tokeniser;
  GH_JsonToken _token;
  std::vector<Frame> _frames;
  platform::Value _result;
  std::vector<size_t> _arraySizes, _objectSizes;  // by depth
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
