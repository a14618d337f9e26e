#pragma once
// Property-list style values: what user defaults, property lists, archives and
// the JSON readers hand around.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// A point in time, as seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;

  static constexpr double kSeconds1970To2001 = 978307200.0;
  static Date fromSince2001(double s) { return Date{s + kSeconds1970To2001}; }
  double secondsSince2001() const { return secondsSince1970 - kSeconds1970To2001; }
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;
};

using Data = std::vector<uint8_t>;

class Value;

// Text a document reader hands over from within a larger buffer, of which at
// least kReadable bytes may be read from the text's start, even past its
// end. A short string is then made by a copy of a fixed size, which the
// compiler makes in line: a copy of a varying size is a call.
struct PaddedText {
  static constexpr size_t kReadable = 15;
  std::string_view text;
  // Builds the string at `at`.
  void construct(std::string* at) const {
    if (text.size() <= kReadable) {
      new (at) std::string(text.data(), kReadable);
      at->erase(text.size());
    } else {
      new (at) std::string(text);
    }
  }
};

// A string-keyed dictionary that keeps insertion order.
class Dictionary {
 public:
  using Entry = std::pair<std::string, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);
  Dictionary(const Dictionary& other);
  Dictionary(Dictionary&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  Dictionary& operator=(const Dictionary& other);
  Dictionary& operator=(Dictionary&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = std::exchange(other.rep_, nullptr);
    }
    return *this;
  }
  ~Dictionary() { release(); }
  // The dictionary that set() with each key and value in turn would make (a
  // key met again keeps its first place and takes the later value); both are
  // moved from.
  static Dictionary fromKeysAndValues(std::string* keys, Value* values, size_t n);

  class Builder;

  size_t size() const { return rep_ ? rep_->size : 0; }
  bool empty() const { return size() == 0; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // nullptr when the key is absent.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // The value, or null when absent.
  const Value& get(std::string_view key) const;

  void reserve(size_t n);
  // Replaces in place (keeping the position) or appends.
  void set(std::string key, Value value);
  bool remove(std::string_view key);
  void clear();

  std::vector<std::string> keys() const;
  // Defined after Value, which they need complete.
  std::span<const Entry> entries() const;
  const Entry* begin() const;
  const Entry* end() const;

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  friend class Value;
  // Small dictionaries (the common case) are searched in order; larger ones
  // keep a hash index.
  static constexpr size_t kLinearMax = 8;
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, size_t, KeyHash, std::equal_to<>>;
  // The entries live in one block behind this header. A dictionary owns its
  // block alone; values holding a dictionary share it (the count) and copy
  // it before any change.
  struct Rep {
    std::atomic<uint32_t> refs;
    uint32_t size;
    uint32_t capacity;
    // Where the block lies in the shared slab it was cut from; 0 for a block
    // of its own.
    uint32_t slabOffset;
    Index* index;  // only past kLinearMax entries
    Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
    const Entry* entries() const { return reinterpret_cast<const Entry*>(this + 1); }
  };

  // Packed blocks (those built in bulk) are cut side by side from shared
  // slabs.
  static Rep* allocate(size_t capacity, bool packed = false);
  // Drops this holder's share; the last one frees the block.
  void release() noexcept {
    // A sole holder (the common case) needs no locked decrement: no one can
    // take a share from it meanwhile.
    if (rep_ && (rep_->refs.load(std::memory_order_acquire) == 1 ||
                 rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
      destroy(rep_);
    rep_ = nullptr;
  }
  static void destroy(Rep* rep) noexcept;
  // Room for n entries, keeping the ones there.
  void grow(size_t n, bool packed = false);
  void reindex();
  // Makes the entries already moved into a fresh block follow set()'s rule
  // for repeated keys, and indexes them.
  void finishBuilt();
  bool shared() const { return rep_ && rep_->refs.load(std::memory_order_acquire) > 1; }

  Rep* rep_ = nullptr;
};

// Builds a dictionary in place, as a document reader meets its entries:
// add() appends without looking the key up, and finish() applies set()'s
// rule to repeated keys.
class Dictionary::Builder {
 public:
  explicit Builder(size_t capacity = 0) {
    if (capacity) dict_.grow(capacity, true);
  }
  // The new entry's value (null), valid until the next add().
  Value& add(std::string_view key);
  Value& add(PaddedText key);
  // The value of the i-th entry added.
  Value& valueAt(size_t i);
  size_t size() const { return dict_.size(); }
  Dictionary finish();

 private:
  Dictionary dict_;
};

using Array = std::vector<Value>;

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() {}
  Value(std::nullptr_t) {}
  Value(bool b) : type_(Type::Bool), int_(b ? 1 : 0) {}
  Value(int v) : type_(Type::Integer), int_(v) {}
  Value(long v) : type_(Type::Integer), int_(v) {}
  Value(long long v) : type_(Type::Integer), int_(v) {}
  Value(unsigned v) : type_(Type::Integer), unsigned_(true), int_(v) {}
  Value(unsigned long v) : type_(Type::Integer), unsigned_(true), int_(static_cast<int64_t>(v)) {}
  Value(unsigned long long v) : type_(Type::Integer), unsigned_(true), int_(static_cast<int64_t>(v)) {}
  Value(double v) : type_(Type::Real), real_(v) {}
  Value(float v) : type_(Type::Real), float_(true), real_(v) {}
  Value(const char* s) : type_(Type::String) { new (&str_) std::string(s); }
  Value(std::string s) : type_(Type::String) { new (&str_) std::string(std::move(s)); }
  Value(std::string_view s) : type_(Type::String) { new (&str_) std::string(s); }
  explicit Value(PaddedText s) : type_(Type::String) { s.construct(&str_); }
  Value(const Value& other) { copyFrom(other); }
  Value(Value&& other) noexcept { moveFrom(std::move(other)); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      destroy();
      moveFrom(std::move(copy));
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      if (!holdsShared()) {
        // Nothing here can hold the other: no need to take it out first.
        destroy();
        moveFrom(std::move(other));
        return *this;
      }
      // The other may live inside this value's own tree: take it out first.
      Value taken(std::move(other));
      destroy();
      moveFrom(std::move(taken));
    }
    return *this;
  }
  ~Value() { destroy(); }
  Value(platform::Data d);
  Value(platform::Date d) : type_(Type::Date), real_(d.secondsSince1970) {}
  Value(platform::Array a);
  Value(platform::Dictionary d);
  // A decimal number as a JSON reader keeps it: a real whose exact text
  // (plain JSON number syntax) is kept for writing it back.
  static Value decimal(double v, std::string_view text);
  static Value decimal(double v, PaddedText text) {
    Value r(v);
    text.construct(&r.str_);
    r.decimal_ = true;
    return r;
  }
  // An array a document reader made, among many others: its shared holder is
  // cut from the same slabs as the reader's dictionaries.
  static Value packedArray(platform::Array a);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isInteger() const { return type_ == Type::Integer; }
  bool isUnsigned() const { return type_ == Type::Integer && unsigned_; }
  bool isReal() const { return type_ == Type::Real; }
  bool isFloat() const { return type_ == Type::Real && float_; }
  bool isDecimal() const { return decimal_; }
  // The decimal's text; empty for anything else.
  const std::string& decimalText() const;
  bool isNumber() const { return type_ == Type::Bool || type_ == Type::Integer || type_ == Type::Real; }
  bool isString() const { return type_ == Type::String; }
  bool isData() const { return type_ == Type::Data; }
  bool isDate() const { return type_ == Type::Date; }
  bool isArray() const { return type_ == Type::Array; }
  bool isDictionary() const { return type_ == Type::Dictionary; }

  // Numeric reads convert between bool, integer and real (as the platform's
  // number objects do) and give the fallback for anything else.
  bool asBool(bool fallback = false) const;
  int64_t asInt(int64_t fallback = 0) const;
  uint64_t asUInt(uint64_t fallback = 0) const;
  double asDouble(double fallback = 0) const;
  // Strings give themselves; anything else gives the fallback.
  std::string asString(std::string fallback = {}) const;
  std::optional<std::string> stringOr() const;

  // Typed access; each of these expects the matching type (empty/static value otherwise).
  const std::string& string() const;
  const platform::Data& data() const;
  platform::Date date() const { return platform::Date{type_ == Type::Date ? real_ : 0}; }
  const platform::Array& array() const;
  const platform::Dictionary& dictionary() const;
  platform::Array& mutableArray();            // becomes an empty array if not one
  platform::Dictionary& mutableDictionary();  // becomes an empty dictionary if not one

  // Dictionary/array conveniences: null when absent or of another type.
  const Value& operator[](std::string_view key) const;
  const Value& operator[](size_t index) const;
  size_t count() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  // Which member of the payload union is alive.
  bool holdsString() const { return type_ == Type::String || decimal_; }
  bool holdsShared() const { return type_ == Type::Data || type_ == Type::Array || type_ == Type::Dictionary; }
  bool holdsPtr() const { return type_ == Type::Data || type_ == Type::Array; }
  void destroy() noexcept {
    // Plain numbers and null (most of a parsed document) hold nothing.
    if (type_ >= Type::String || decimal_) {
      if (holdsString())
        str_.~basic_string();
      else if (holdsPtr())
        ptr_.~shared_ptr();
      else if (type_ == Type::Dictionary)
        dict_.~Dictionary();
    }
    type_ = Type::Null;
    decimal_ = false;
  }
  void copyFrom(const Value& o) {
    type_ = o.type_;
    unsigned_ = o.unsigned_;
    float_ = o.float_;
    decimal_ = o.decimal_;
    int_ = o.int_;
    if (o.holdsString()) {
      new (&str_) std::string(o.str_);
    } else if (o.holdsPtr()) {
      new (&ptr_) std::shared_ptr<void>(o.ptr_);
    } else if (o.type_ == Type::Dictionary) {
      // Shared: copied on the first change (mutableDictionary).
      new (&dict_) platform::Dictionary();
      dict_.rep_ = o.dict_.rep_;
      if (dict_.rep_) dict_.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
  }
  void moveFrom(Value&& o) noexcept {
    type_ = o.type_;
    unsigned_ = o.unsigned_;
    float_ = o.float_;
    decimal_ = o.decimal_;
    int_ = o.int_;
    if (o.holdsString())
      new (&str_) std::string(std::move(o.str_));
    else if (o.holdsPtr())
      new (&ptr_) std::shared_ptr<void>(std::move(o.ptr_));
    else if (o.type_ == Type::Dictionary)
      new (&dict_) platform::Dictionary(std::move(o.dict_));
    o.destroy();
  }
  template <class T>
  T* shared() const {
    return static_cast<T*>(ptr_.get());
  }

  // Kept small: a JSON document or a property list holds many of these.
  Type type_ = Type::Null;
  bool unsigned_ = false;
  bool float_ = false;
  bool decimal_ = false;  // a real whose text lives in str_
  union {
    int64_t int_ = 0;
    double real_;
  };
  // Strings (and a decimal's text) are held in place, so short ones need no
  // allocation; data, arrays and dictionaries are shared and copied on write.
  union {
    std::string str_;
    std::shared_ptr<void> ptr_;
    platform::Dictionary dict_;
    // Zeroed while neither is alive, so no copy ever reads undefined bytes.
    unsigned char raw_[sizeof(std::string)] = {};
  };
};

const Value& nullValue();

inline const Dictionary::Entry* Dictionary::begin() const { return rep_ ? rep_->entries() : nullptr; }
inline const Dictionary::Entry* Dictionary::end() const { return rep_ ? rep_->entries() + rep_->size : nullptr; }
inline std::span<const Dictionary::Entry> Dictionary::entries() const { return {begin(), end()}; }
inline Value& Dictionary::Builder::add(std::string_view key) {
  const size_t n = dict_.size();
  if (!dict_.rep_ || n == dict_.rep_->capacity) dict_.grow(n < 4 ? 4 : n * 2, true);
  Entry* e = new (dict_.rep_->entries() + n) Entry(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
  ++dict_.rep_->size;
  return e->second;
}
inline Value& Dictionary::Builder::add(PaddedText key) {
  const size_t n = dict_.size();
  if (!dict_.rep_ || n == dict_.rep_->capacity) dict_.grow(n < 4 ? 4 : n * 2, true);
  Entry* e = dict_.rep_->entries() + n;
  if (key.text.size() <= PaddedText::kReadable) {
    new (e) Entry(std::piecewise_construct, std::forward_as_tuple(key.text.data(), PaddedText::kReadable), std::tuple<>());
    e->first.erase(key.text.size());
  } else {
    new (e) Entry(std::piecewise_construct, std::forward_as_tuple(key.text), std::tuple<>());
  }
  ++dict_.rep_->size;
  return e->second;
}
inline Value& Dictionary::Builder::valueAt(size_t i) { return dict_.rep_->entries()[i].second; }

}  // namespace platform
