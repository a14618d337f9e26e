#include "http/GH_JsonStreamWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "http/GH_JsonLog.h"
#include "platform/foundation/strings.h"

// --- The escaped-string cache -----------------------------------------------

struct GH_JsonStreamWriter::StringCache {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mu;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> map;
  size_t bytes = 0;
};

namespace {

constexpr size_t kCacheMaxBytes = 1 << 20;
// Only strings up to this size are worth a cache entry.
constexpr size_t kCachedMax = 64;

std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<GH_JsonStreamWriter::StringCache>& sharedCache() {
  static std::shared_ptr<GH_JsonStreamWriter::StringCache> c;
  return c;
}
bool gCacheClassAvailable = true;

// Escapes for bytes below 0x20, the quote and the backslash; 0 for bytes copied as they are.
struct EscapeTable {
  char kind[256] = {};
  constexpr EscapeTable() {
    for (int i = 0; i < 0x20; ++i) kind[i] = 'u';
    kind[8] = 'b';
    kind[9] = 't';
    kind[10] = 'n';
    kind[12] = 'f';
    kind[13] = 'r';
    kind[static_cast<unsigned char>('"')] = '"';
    kind[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr EscapeTable kEscape;

bool needsEscape(std::string_view s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0, n = s.size(); i < n; ++i)
    if (kEscape.kind[p[i]]) return true;
  return false;
}

// Appends the quoted, escaped form; false when nothing needed escaping.
bool appendEscaped(std::string* out, std::string_view s) {
  out->reserve(out->size() + s.size() + s.size() / 10 + 2);
  out->push_back('"');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t run = 0;
  bool escaped = false;
  for (size_t i = 0; i < n; ++i) {
    const char k = kEscape.kind[p[i]];
    if (!k) continue;
    escaped = true;
    out->append(s.data() + run, i - run);
    run = i + 1;
    out->push_back('\\');
    if (k == 'u') {
      static const char hex[] = "0123456789abcdef";
      const char u[5] = {'u', '0', '0', hex[p[i] >> 4], hex[p[i] & 15]};
      out->append(u, 5);
    } else {
      out->push_back(k);
    }
  }
  out->append(s.data() + run, n - run);
  out->push_back('"');
  return escaped;
}

}  // namespace

void GH_JsonStreamWriter::setUpJSON() {
  static const char* kFunction = "+[GH_JsonStreamWriter setUpJSON]";
  std::lock_guard<std::mutex> lock(cacheMutex());
  const int level = gh_log::logLevel();
  if (gCacheClassAvailable) {
    if (level == 3) gh_log::log(platform::format("%s [Line %d] %s NSCache supported", kFunction, 66, kFunction));
    if (!sharedCache()) sharedCache() = std::make_shared<StringCache>();
  } else {
    if (level == 3) gh_log::log(platform::format("%s [Line %d] %s NSCache not supported", kFunction, 71, kFunction));
  }
}

void GH_JsonStreamWriter::cleanUpJSON() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  sharedCache().reset();
}

bool GH_JsonStreamWriter::hasStringCache() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  return sharedCache() != nullptr;
}

void GH_JsonStreamWriter::setCacheClassAvailable(bool available) {
  std::lock_guard<std::mutex> lock(cacheMutex());
  gCacheClassAvailable = available;
  if (!available) sharedCache().reset();
}

// --- States -----------------------------------------------------------------

#define GH_SHARED(Name)                                                           \
  GH_JsonStreamWriterState##Name* GH_JsonStreamWriterState##Name::sharedInstance() { \
    static GH_JsonStreamWriterState##Name instance;                               \
    return &instance;                                                             \
  }
GH_SHARED(Start)
GH_SHARED(Complete)
GH_SHARED(Error)
GH_SHARED(ObjectStart)
GH_SHARED(ObjectKey)
GH_SHARED(ObjectValue)
GH_SHARED(ArrayStart)
GH_SHARED(ArrayValue)
#undef GH_SHARED

bool GH_JsonStreamWriterState::isInvalidState(GH_JsonStreamWriter*) const { return false; }
void GH_JsonStreamWriterState::appendSeparator(GH_JsonStreamWriter*) const {}
bool GH_JsonStreamWriterState::expectingKey(GH_JsonStreamWriter*) const { return false; }
void GH_JsonStreamWriterState::transitionState(GH_JsonStreamWriter*) const {}
void GH_JsonStreamWriterState::appendWhitespace(GH_JsonStreamWriter* writer) const {
  static const std::string spaces(256, ' ');
  writer->appendBytes("\n", 1);
  size_t n = writer->stateStack().size() * 2;
  while (n > 0) {
    const size_t k = std::min(n, spaces.size());
    writer->appendBytes(spaces.data(), k);
    n -= k;
  }
}

void GH_JsonStreamWriterStateStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateComplete::sharedInstance());
}

bool GH_JsonStreamWriterStateComplete::isInvalidState(GH_JsonStreamWriter* writer) const {
  writer->setError("Stream is closed");
  return true;
}

bool GH_JsonStreamWriterStateObjectStart::expectingKey(GH_JsonStreamWriter* writer) const {
  writer->setError("JSON object key must be string");
  return true;
}
void GH_JsonStreamWriterStateObjectStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateObjectValue::sharedInstance());
}

void GH_JsonStreamWriterStateObjectKey::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(",", 1);
}

void GH_JsonStreamWriterStateObjectValue::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(":", 1);
}
void GH_JsonStreamWriterStateObjectValue::appendWhitespace(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(" ", 1);
}
void GH_JsonStreamWriterStateObjectValue::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateObjectKey::sharedInstance());
}

void GH_JsonStreamWriterStateArrayStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateArrayValue::sharedInstance());
}

void GH_JsonStreamWriterStateArrayValue::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(",", 1);
}

// --- Writer -----------------------------------------------------------------

GH_JsonStreamWriter::GH_JsonStreamWriter() : _state(GH_JsonStreamWriterStateStart::sharedInstance()) {
  // The class sets the cache up on its first use.
  static std::once_flag initialized;
  std::call_once(initialized, [] { setUpJSON(); });
  _stateStack.reserve(_maxDepth);
  std::lock_guard<std::mutex> lock(cacheMutex());
  _cache = sharedCache();
}

bool GH_JsonStreamWriter::valuePrefix(bool isString, bool isOpen) {
  if (_state->isInvalidState(this)) return false;
  if (!isString && _state->expectingKey(this)) return false;
  _state->appendSeparator(this);
  if (_humanReadable && (!isOpen || !_stateStack.empty())) _state->appendWhitespace(this);
  return true;
}

bool GH_JsonStreamWriter::writeNull() {
  CallScope scope(this);
  if (!valuePrefix(false, false)) return false;
  appendBytes("null", 4);
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeBool(bool x) {
  CallScope scope(this);
  if (!valuePrefix(false, false)) return false;
  if (x)
    appendBytes("true", 4);
  else
    appendBytes("false", 5);
  _state->transitionState(this);
  return true;
}

void GH_JsonStreamWriter::appendQuotedString(std::string* out, std::string_view string) {
  if (!needsEscape(string)) {
    // Nothing to escape: the bytes go out as they are, cache or not.
    out->push_back('"');
    out->append(string.data(), string.size());
    out->push_back('"');
  } else if (_cache && string.size() <= kCachedMax) {
    {
      std::lock_guard<std::mutex> lock(_cache->mu);
      auto it = _cache->map.find(string);
      if (it != _cache->map.end()) {
        out->append(it->second);
        return;
      }
    }
    std::string escaped;
    appendEscaped(&escaped, string);
    out->append(escaped);
    std::lock_guard<std::mutex> lock(_cache->mu);
    if (_cache->bytes + escaped.size() + string.size() > kCacheMaxBytes) {
      _cache->map.clear();
      _cache->bytes = 0;
    }
    _cache->bytes += escaped.size() + string.size();
    _cache->map.emplace(std::string(string), std::move(escaped));
  } else {
    // Longer strings are escaped straight into the output: that is quicker
    // than hashing them and copying them into and out of the cache.
    appendEscaped(out, string);
  }
}

bool GH_JsonStreamWriter::appendNumberText(std::string* out, const platform::Value& number) {
  char buf[128];
  size_t n = 0;
  if (number.isBool()) {
    out->append(number.asBool() ? "true" : "false");
    return true;
  }
  if (number.isInteger()) {
    auto r = number.isUnsigned() ? std::to_chars(buf, buf + sizeof buf, number.asUInt())
                                 : std::to_chars(buf, buf + sizeof buf, number.asInt());
    n = static_cast<size_t>(r.ptr - buf);
  } else if (number.isDecimal()) {
    out->append(number.decimalText());
    return true;
  } else {
    const double d = number.asDouble();
    // Any infinite or not-a-number value, not only the shared ones: the text
    // "inf" or "nan" would not be JSON.
    if (std::isinf(d)) {
      _error = d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
      return false;
    }
    if (std::isnan(d)) {
      _error = "NaN is not a valid number in JSON";
      return false;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
    n = static_cast<size_t>(r.ptr - buf);
  }
  out->append(buf, n);
  return true;
}

std::vector<const platform::Dictionary::Entry*> GH_JsonStreamWriter::sortedEntries(const platform::Dictionary& dict) {
  std::vector<const platform::Dictionary::Entry*> entries;
  entries.reserve(dict.size());
  for (const auto& e : dict.entries()) entries.push_back(&e);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return platform::compareUtf16(a->first, b->first) < 0; });
  return entries;
}

bool GH_JsonStreamWriter::writeString(std::string_view string) {
  CallScope scope(this);
  if (!valuePrefix(true, false)) return false;
  appendQuotedString(&_out, string);
  if (_out.size() >= kFlushSize) flush();
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeNumber(const platform::Value& number) {
  CallScope scope(this);
  if (number.isBool()) return writeBool(number.asBool());
  if (!valuePrefix(false, false)) return false;
  if (!appendNumberText(&_out, number)) return false;
  if (_out.size() >= kFlushSize) flush();
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeOpen(const GH_JsonStreamWriterState* inner, char bracket) {
  CallScope scope(this);
  if (!valuePrefix(false, true)) return false;
  _stateStack.push_back(_state);
  _state = inner;
  if (_maxDepth != 0 && _stateStack.size() > _maxDepth) {
    _error = "Nested too deep";
    return false;
  }
  appendBytes(&bracket, 1);
  return true;
}

bool GH_JsonStreamWriter::writeObjectOpen() {
  return writeOpen(GH_JsonStreamWriterStateObjectStart::sharedInstance(), '{');
}

bool GH_JsonStreamWriter::writeArrayOpen() {
  return writeOpen(GH_JsonStreamWriterStateArrayStart::sharedInstance(), '[');
}

bool GH_JsonStreamWriter::writeObjectClose() {
  CallScope scope(this);
  if (_state->isInvalidState(this)) return false;
  // Closing with nothing open is a caller's mistake; refuse it rather than
  // reading past the stack.
  if (_stateStack.empty()) {
    _error = "Stream is closed";
    return false;
  }
  const GH_JsonStreamWriterState* prev = _state;
  _state = _stateStack.back();
  _stateStack.pop_back();
  if (_humanReadable) prev->appendWhitespace(this);
  appendBytes("}", 1);
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeArrayClose() {
  CallScope scope(this);
  if (_state->isInvalidState(this)) return false;
  if (_state->expectingKey(this)) return false;
  if (_stateStack.empty()) {
    _error = "Stream is closed";
    return false;
  }
  const GH_JsonStreamWriterState* prev = _state;
  _state = _stateStack.back();
  _stateStack.pop_back();
  if (_humanReadable) prev->appendWhitespace(this);
  appendBytes("]", 1);
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeArray(const platform::Array& array) {
  CallScope scope(this);
  if (!writeArrayOpen()) return false;
  for (const platform::Value& v : array)
    if (!writeValue(v)) return false;
  return writeArrayClose();
}

bool GH_JsonStreamWriter::writeObject(const platform::Dictionary& dict) {
  CallScope scope(this);
  if (!writeObjectOpen()) return false;
  if (_sortKeys) {
    for (const auto* e : sortedEntries(dict)) {
      if (!writeString(e->first) || !writeValue(e->second)) return false;
    }
  } else {
    for (const auto& [key, value] : dict.entries()) {
      if (!writeString(key) || !writeValue(value)) return false;
    }
  }
  return writeObjectClose();
}

bool GH_JsonStreamWriter::writeValue(const platform::Value& value) {
  CallScope scope(this);
  using T = platform::Value::Type;
  switch (value.type()) {
    case T::Dictionary: return writeObject(value.dictionary());
    case T::Array: return writeArray(value.array());
    case T::String: return writeString(value.string());
    case T::Bool:
    case T::Integer:
    case T::Real: return writeNumber(value);
    case T::Null: return writeNull();
    case T::Data: _error = "JSON serialisation not supported for Data"; return false;
    case T::Date: _error = "JSON serialisation not supported for Date"; return false;
  }
  return false;
}
