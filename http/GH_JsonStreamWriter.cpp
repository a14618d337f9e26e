/*
 * Serialises values to JSON text through a state machine that mirrors the parser. Each write asks
 * the current state whether the call is allowed, emits the separator and indentation that state
 * calls for, writes the token, and then lets the state advance. Opening a container saves the
 * current state on _stateStack, and closing restores and advances it. Short strings that need
 * escaping go through a process-wide escaped-text cache, shared between writers by shared_ptr and
 * set up on first construction. Failures record a message in _error and return false.
 */
#include "http/GH_JsonStreamWriter.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "http/GH_JsonLog.h"
#include "platform/foundation/strings.h"

// --- The escaped-string cache -----------------------------------------------

struct GH_JsonStreamWriter::StringCache {
  // The transparent hash, together with equal_to<>, lets find take a string_view without building
  // a std::string key.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mu;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> map;
  // The sum of the raw and escaped lengths of all entries, measured against kCacheMaxBytes.
  size_t bytes = 0;
};

namespace {

constexpr size_t kCacheMaxBytes = 1 << 20;
// Only strings up to this size are worth a cache entry.
constexpr size_t kCachedMax = 64;

// Guards the shared cache pointer and gCacheClassAvailable; the map itself is guarded by
// StringCache::mu.
std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<GH_JsonStreamWriter::StringCache>& sharedCache() {
  static std::shared_ptr<GH_JsonStreamWriter::StringCache> c;
  return c;
}
bool gCacheClassAvailable = true;

}  // namespace

// Creates the shared cache when enabled and none exists yet. The log lines are written only at log
// level 3.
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

// Drops only the process-wide pointer. Writers constructed earlier hold their own shared_ptr copy
// and keep that cache.
void GH_JsonStreamWriter::cleanUpJSON() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  sharedCache().reset();
}

bool GH_JsonStreamWriter::hasStringCache() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  return sharedCache() != nullptr;
}

// Disabling also drops the shared cache, so writers created afterwards write every string
// directly. Re-enabling has effect only when setUpJSON runs again.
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
// Writes a newline, then two spaces per saved state, in chunks of at most 256: depth 200 gives 400
// spaces as 256 and then 144.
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

// One top-level value ends the stream; after it, Complete rejects every write and close with
// "Stream is closed".
void GH_JsonStreamWriterStateStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateComplete::sharedInstance());
}

bool GH_JsonStreamWriterStateComplete::isInvalidState(GH_JsonStreamWriter* writer) const {
  writer->setError("Stream is closed");
  return true;
}

// Right after '{' a key is due. valuePrefix asks this only for non-strings, so anything but
// writeString fails here.
bool GH_JsonStreamWriterStateObjectStart::expectingKey(GH_JsonStreamWriter* writer) const {
  writer->setError("JSON object key must be string");
  return true;
}
// The first key moves to ObjectValue, which then puts ':' before the value.
void GH_JsonStreamWriterStateObjectStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateObjectValue::sharedInstance());
}

// ObjectKey follows a value, so the next key is preceded by a comma.
void GH_JsonStreamWriterStateObjectKey::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(",", 1);
}

void GH_JsonStreamWriterStateObjectValue::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(":", 1);
}
// Only a single space goes between colon and value, keeping 'key: value' on one line in
// human-readable mode.
void GH_JsonStreamWriterStateObjectValue::appendWhitespace(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(" ", 1);
}
// Closes a pair. After '{', writeString("a"), writeNumber(1) and writeString("b") pass
// ObjectStart, ObjectValue, ObjectKey and ObjectValue in turn, emitting {"a":1,"b".
void GH_JsonStreamWriterStateObjectValue::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateObjectKey::sharedInstance());
}

void GH_JsonStreamWriterStateArrayStart::transitionState(GH_JsonStreamWriter* writer) const {
  writer->setState(GH_JsonStreamWriterStateArrayValue::sharedInstance());
}

// Each array element after the first gets a leading comma; ArrayStart adds none.
void GH_JsonStreamWriterStateArrayValue::appendSeparator(GH_JsonStreamWriter* writer) const {
  writer->appendBytes(",", 1);
}

// --- Writer -----------------------------------------------------------------

GH_JsonStreamWriter::GH_JsonStreamWriter() : _state(GH_JsonStreamWriterStateStart::sharedInstance()) {
  // The class sets the cache up on its first use.
  static std::once_flag initialized;
  // setUpJSON runs once per process, on the first writer. Each writer then copies whatever shared
  // cache exists at its construction, possibly none.
  std::call_once(initialized, [] { setUpJSON(); });
  _stateStack.reserve(_maxDepth);
  std::lock_guard<std::mutex> lock(cacheMutex());
  _cache = sharedCache();
}

// Common gate for every value and opener: it stops on a closed stream or on a non-string where a
// key is due. It then writes the separator the current state owes and, in human-readable mode, its
// whitespace. A top-level opener gets no leading newline, so pretty output does not start with a
// blank line.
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

void GH_JsonStreamWriter::appendQuotedString(GH_JsonOutput* out, std::string_view string) {
  const char* const end = string.data() + string.size();
  bool high = false;
  if (!_cache || string.size() > kCachedMax || GH_JsonScan::findStop(string.data(), end, &high) == end) {
    // Nothing to escape, or a longer string: written straight out, which is
    // quicker than hashing it and copying it into and out of the cache.
    out->putQuoted(string);
    return;
  }
  {
    // On a hit, the stored text already holds exactly what putQuoted emitted, quotes included, so
    // it is copied as is.
    std::lock_guard<std::mutex> lock(_cache->mu);
    auto it = _cache->map.find(string);
    if (it != _cache->map.end()) {
      out->put(it->second);
      return;
    }
  }
  // Room first, so that the escaped text stays in one piece to be read back.
  out->reserve(6 * string.size() + 2);
  const size_t from = out->size();
  out->putQuoted(string);
  // Copies back the text just appended, so the cache stores exactly the emitted bytes.
  std::string escaped(out->data() + from, out->size() - from);
  std::lock_guard<std::mutex> lock(_cache->mu);
  // When the new entry would push the total past 1 << 20 bytes, the whole map is cleared and
  // counting restarts, rather than evicting single entries.
  if (_cache->bytes + escaped.size() + string.size() > kCacheMaxBytes) {
    _cache->map.clear();
    _cache->bytes = 0;
  }
  _cache->bytes += escaped.size() + string.size();
  _cache->map.emplace(std::string(string), std::move(escaped));
}

// Returns pointers into dict, valid while dict is unchanged, ordered by comparing keys with
// compareUtf16.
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
  // Once the buffer reaches kFlushSize, it is flushed after writing a string or number.
  if (_out.size() >= kFlushSize) flush();
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeNumber(const platform::Value& number) {
  CallScope scope(this);
  // writeValue also sends Bool here, so this forwards it to writeBool and the value is written as
  // true or false.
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
  // The depth is counted after the push, so _maxDepth n allows n open containers, and 0 means no
  // limit.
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
  // Unlike writeArrayClose, this does not ask expectingKey, so '{' followed at once by
  // writeObjectClose yields '{}'.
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
  // Indents with the already reduced depth, so in pretty output the bracket lines up with its
  // opener.
  if (_humanReadable) prev->appendWhitespace(this);
  appendBytes("}", 1);
  // The restored state advances as if the whole object were one value; at top level, Start becomes
  // Complete.
  _state->transitionState(this);
  return true;
}

bool GH_JsonStreamWriter::writeArrayClose() {
  CallScope scope(this);
  if (_state->isInvalidState(this)) return false;
  // True only in ObjectStart, so closing an array while an object has just been opened fails.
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
  // With _sortKeys, keys are written in sortedEntries order, otherwise in the dictionary's own
  // order. Either way, the first failing member stops the write and leaves the object open.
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
  // Every Value type is handled. Data and Date have no JSON form and fail with a message in
  // _error.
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
