#include "platform/foundation/value.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <sanitizer/asan_interface.h>

namespace platform {

// The shared empties are never destroyed: threads still running at exit
// (a transfer's, a session's) may read them while static destructors run.
const Value& nullValue() {
  static const Value& v = *new Value();
  return v;
}

namespace {

// Document readers make many dictionaries at once, and most are freed
// together: cutting them side by side from slabs spares the heap a search and
// a merge for each, and keeps a document's memory from being handed back to
// the system and faulted in again for the next. The price: a dictionary kept
// from a document holds its slab until it goes.
//
// A slab counts the blocks cut from it that are still in use, plus a large
// hold while it is its thread's slab to cut from; the last to go frees it.
// The thread counts its cuts in a plain field and settles them against the
// hold when it moves on: a locked add per block cost as much as the cut.
struct Slab {
  // Smaller slabs cost the heap a search each: a fifth of a document's read.
  static constexpr size_t kSize = 64 * 1024;
  // Larger blocks are not worth packing.
  static constexpr size_t kMaxBlock = 2048;
  // More than a slab can hold blocks: gives back never reach it while the
  // thread still cuts from the slab.
  static constexpr uint32_t kHold = uint32_t{1} << 30;
  std::atomic<uint32_t> live;
  uint32_t used;

  static Slab* make() {
    Slab* s = new (::operator new(kSize)) Slab{};
    s->live.store(kHold, std::memory_order_relaxed);
    s->used = sizeof(Slab);
    return s;
  }
  void release(uint32_t n = 1) noexcept {
    if (live.fetch_sub(n, std::memory_order_acq_rel) == n) ::operator delete(this);
  }
};

struct ThreadSlab {
  Slab* slab = nullptr;
  uint32_t cuts = 0;  // blocks cut from `slab` and not yet counted in its `live`
  ~ThreadSlab() { retire(); }
  // The thread's hold goes, and its cuts count in its stead.
  void retire() noexcept {
    if (Slab* s = std::exchange(slab, nullptr)) s->release(Slab::kHold - std::exchange(cuts, 0));
  }
  // A block of `bytes` (a multiple of 8) and its offset in the slab.
  std::pair<void*, uint32_t> cut(size_t bytes) {
    if (!slab || Slab::kSize - slab->used < bytes) {
      retire();
      slab = Slab::make();
    }
    const uint32_t offset = slab->used;
    slab->used += static_cast<uint32_t>(bytes);
    ++cuts;
    return {reinterpret_cast<char*>(slab) + offset, offset};
  }
};
thread_local ThreadSlab tSlab;

// A block of `bytes` (a multiple of 8), cut from the thread's slab when it is
// worth packing, with its offset there (0: a block of its own).
std::pair<void*, uint32_t> takeBlock(size_t bytes, bool packed) {
  if (packed && bytes <= Slab::kMaxBlock) return tSlab.cut(bytes);
  return {::operator new(bytes), 0};
}

void giveBackBlock(void* block, uint32_t offset, size_t bytes) noexcept {
  if (offset) {
    // Never handed out again: under the address sanitizer a late use of the
    // block is caught as it would be for a block of its own.
    ASAN_POISON_MEMORY_REGION(block, bytes);
    reinterpret_cast<Slab*>(static_cast<char*>(block) - offset)->release();
  } else {
    ::operator delete(block);
  }
}

// Hands shared holders packed blocks; each block starts with its offset, so
// it finds its way back.
template <class T>
struct SlabAllocator {
  using value_type = T;
  static_assert(alignof(T) <= 8);
  static constexpr size_t kHeader = 8;
  SlabAllocator() = default;
  template <class U>
  SlabAllocator(const SlabAllocator<U>&) {}
  static size_t blockBytes(size_t n) { return (n * sizeof(T) + kHeader + 7) & ~size_t{7}; }
  T* allocate(size_t n) {
    auto [block, offset] = takeBlock(blockBytes(n), true);
    *static_cast<uint32_t*>(block) = offset;
    return reinterpret_cast<T*>(static_cast<char*>(block) + kHeader);
  }
  void deallocate(T* p, size_t n) noexcept {
    char* block = reinterpret_cast<char*>(p) - kHeader;
    giveBackBlock(block, *reinterpret_cast<uint32_t*>(block), blockBytes(n));
  }
  template <class U>
  bool operator==(const SlabAllocator<U>&) const { return true; }
};

}  // namespace

Dictionary::Rep* Dictionary::allocate(size_t capacity, bool packed) {
  // The entries start right after the header.
  static_assert(sizeof(Rep) % alignof(Entry) == 0 && sizeof(Slab) % alignof(Rep) == 0);
  if (capacity > UINT32_MAX) throw std::length_error("Dictionary too large");
  auto [block, offset] = takeBlock(sizeof(Rep) + capacity * sizeof(Entry), packed);
  Rep* rep = new (block) Rep{};
  rep->slabOffset = offset;
  rep->refs.store(1, std::memory_order_relaxed);
  rep->capacity = static_cast<uint32_t>(capacity);
  return rep;
}

void Dictionary::destroy(Rep* rep) noexcept {
  Entry* e = rep->entries();
  for (uint32_t i = 0; i < rep->size; ++i) e[i].~Entry();
  delete rep->index;
  const uint32_t offset = rep->slabOffset;
  const size_t bytes = sizeof(Rep) + rep->capacity * sizeof(Entry);
  rep->~Rep();
  giveBackBlock(rep, offset, bytes);
}

void Dictionary::grow(size_t n, bool packed) {
  if (rep_ && n <= rep_->capacity) return;
  const size_t have = rep_ ? rep_->capacity : 0;
  Rep* rep = allocate(std::max(n, have * 2), packed);
  if (rep_) {
    // Entries move without throwing.
    Entry* from = rep_->entries();
    Entry* to = rep->entries();
    for (uint32_t i = 0; i < rep_->size; ++i) {
      new (to + i) Entry(std::move(from[i]));
      from[i].~Entry();
    }
    rep->size = std::exchange(rep_->size, 0);
    rep->index = std::exchange(rep_->index, nullptr);
    destroy(rep_);
  }
  rep_ = rep;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& e : entries) set(e.first, e.second);
}
Dictionary::Dictionary(const Dictionary& other) {
  const size_t n = other.size();
  if (n == 0) return;
  Rep* rep = allocate(n);
  const Entry* from = other.rep_->entries();
  Entry* to = rep->entries();
  try {
    for (; rep->size < n; ++rep->size) new (to + rep->size) Entry(from[rep->size]);
    if (other.rep_->index) rep->index = new Index(*other.rep_->index);
  } catch (...) {
    destroy(rep);
    throw;
  }
  rep_ = rep;
}
Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) *this = Dictionary(other);
  return *this;
}

Dictionary Dictionary::fromKeysAndValues(std::string* keys, Value* values, size_t n) {
  Dictionary d;
  if (n == 0) return d;
  d.rep_ = allocate(n, true);
  Entry* to = d.rep_->entries();
  for (size_t i = 0; i < n; ++i) new (to + i) Entry(std::move(keys[i]), std::move(values[i]));
  d.rep_->size = static_cast<uint32_t>(n);
  d.finishBuilt();
  return d;
}

Dictionary Dictionary::Builder::finish() {
  if (!dict_.rep_) return std::move(dict_);
  // Room well past the size (a guess that was too large) is given back.
  const size_t n = dict_.rep_->size;
  if (dict_.rep_->capacity - n > n / 2 + 2) {
    Dictionary exact;
    if (n) {
      exact.rep_ = allocate(n, true);
      Entry* from = dict_.rep_->entries();
      Entry* to = exact.rep_->entries();
      for (size_t i = 0; i < n; ++i) new (to + i) Entry(std::move(from[i]));
      exact.rep_->size = static_cast<uint32_t>(n);
    }
    dict_ = std::move(exact);
    if (!n) return std::move(dict_);
  }
  dict_.finishBuilt();
  return std::move(dict_);
}

void Dictionary::finishBuilt() {
  Entry* e = rep_->entries();
  const size_t n = rep_->size;
  bool repeated = false;
  if (n <= kLinearMax) {
    // Keys are told apart by a one-bit mark from their length and end bytes;
    // only a key whose mark is taken is compared with those before it.
    uint64_t marks = 0;
    for (size_t i = 0; i < n && !repeated; ++i) {
      const std::string& k = e[i].first;
      const size_t h = k.empty() ? 0 : k.size() * 7 + static_cast<unsigned char>(k[0]) * 31 + static_cast<unsigned char>(k.back());
      const uint64_t mark = uint64_t{1} << (h & 63);
      if (marks & mark)
        for (size_t j = 0; j < i && !repeated; ++j) repeated = e[j].first == k;
      marks |= mark;
    }
  } else {
    rep_->index = new Index();
    rep_->index->reserve(n);
    for (size_t i = 0; i < n && !repeated; ++i) repeated = !rep_->index->emplace(e[i].first, i).second;
  }
  if (!repeated) return;
  // Rare: let set() apply its rule.
  Dictionary built;
  std::swap(built.rep_, rep_);
  reserve(n);
  Entry* from = built.rep_->entries();
  for (size_t i = 0; i < n; ++i) set(std::move(from[i].first), std::move(from[i].second));
}

const Value* Dictionary::find(std::string_view key) const {
  if (!rep_) return nullptr;
  const Entry* e = rep_->entries();
  if (!rep_->index) {
    for (uint32_t i = 0; i < rep_->size; ++i)
      if (e[i].first == key) return &e[i].second;
    return nullptr;
  }
  auto it = rep_->index->find(key);
  return it == rep_->index->end() ? nullptr : &e[it->second].second;
}
Value* Dictionary::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}
const Value& Dictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : nullValue();
}
void Dictionary::reserve(size_t n) {
  if (n > (rep_ ? rep_->capacity : 0)) grow(n);
}
void Dictionary::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  const size_t n = size();
  if (!rep_ || n == rep_->capacity) grow(std::max<size_t>(n + 1, 4));
  new (rep_->entries() + n) Entry(std::move(key), std::move(value));
  ++rep_->size;
  if (n + 1 == kLinearMax + 1)
    reindex();
  else if (n + 1 > kLinearMax)
    rep_->index->emplace(rep_->entries()[n].first, n);
}
bool Dictionary::remove(std::string_view key) {
  if (!rep_) return false;
  Entry* e = rep_->entries();
  const uint32_t n = rep_->size;
  for (uint32_t i = 0; i < n; ++i) {
    if (e[i].first == key) {
      for (uint32_t k = i + 1; k < n; ++k) e[k - 1] = std::move(e[k]);
      e[n - 1].~Entry();
      --rep_->size;
      reindex();
      return true;
    }
  }
  return false;
}
void Dictionary::clear() { release(); }
std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> k;
  k.reserve(size());
  for (const auto& e : *this) k.push_back(e.first);
  return k;
}
void Dictionary::reindex() {
  if (size() <= kLinearMax) {
    if (rep_) {
      delete rep_->index;
      rep_->index = nullptr;
    }
    return;
  }
  if (rep_->index)
    rep_->index->clear();
  else
    rep_->index = new Index();
  const Entry* e = rep_->entries();
  for (size_t i = 0; i < rep_->size; ++i) rep_->index->emplace(e[i].first, i);
}
// Equality ignores order, as dictionaries of the platform do.
bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    const Value* o = b.find(k);
    if (!o || !(*o == v)) return false;
  }
  return true;
}

Value::Value(platform::Data d) : type_(Type::Data) {
  new (&ptr_) std::shared_ptr<void>(std::make_shared<platform::Data>(std::move(d)));
}
Value::Value(platform::Array a) : type_(Type::Array) {
  new (&ptr_) std::shared_ptr<void>(std::make_shared<platform::Array>(std::move(a)));
}
Value Value::packedArray(platform::Array a) {
  Value v;
  v.type_ = Type::Array;
  new (&v.ptr_) std::shared_ptr<void>(std::allocate_shared<platform::Array>(SlabAllocator<platform::Array>{}, std::move(a)));
  return v;
}
Value::Value(platform::Dictionary d) : type_(Type::Dictionary) { new (&dict_) platform::Dictionary(std::move(d)); }

bool Value::asBool(bool fallback) const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer: return int_ != 0;
    case Type::Real: return real_ != 0;
    default: return fallback;
  }
}
int64_t Value::asInt(int64_t fallback) const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer: return int_;
    case Type::Real:
      if (std::isnan(real_)) return 0;
      if (real_ >= 9.2233720368547758e18) return INT64_MAX;
      if (real_ <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(real_);
    default: return fallback;
  }
}
uint64_t Value::asUInt(uint64_t fallback) const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer: return static_cast<uint64_t>(int_);
    case Type::Real:
      if (std::isnan(real_) || real_ <= 0) return 0;
      if (real_ >= 1.8446744073709552e19) return UINT64_MAX;
      return static_cast<uint64_t>(real_);
    default: return fallback;
  }
}
double Value::asDouble(double fallback) const {
  switch (type_) {
    case Type::Bool: return static_cast<double>(int_);
    case Type::Integer: return unsigned_ ? static_cast<double>(static_cast<uint64_t>(int_)) : static_cast<double>(int_);
    case Type::Real: return real_;
    default: return fallback;
  }
}
std::string Value::asString(std::string fallback) const { return type_ == Type::String ? str_ : fallback; }
std::optional<std::string> Value::stringOr() const {
  if (type_ == Type::String) return str_;
  return std::nullopt;
}

const std::string& Value::string() const {
  static const std::string& empty = *new std::string();
  return type_ == Type::String ? str_ : empty;
}
const std::string& Value::decimalText() const {
  static const std::string& empty = *new std::string();
  return decimal_ ? str_ : empty;
}
Value Value::decimal(double v, std::string_view text) {
  Value r(v);
  new (&r.str_) std::string(text);
  r.decimal_ = true;
  return r;
}
const platform::Data& Value::data() const {
  static const platform::Data& empty = *new platform::Data();
  return type_ == Type::Data ? *shared<platform::Data>() : empty;
}
const platform::Array& Value::array() const {
  static const platform::Array& empty = *new platform::Array();
  return type_ == Type::Array ? *shared<platform::Array>() : empty;
}
const platform::Dictionary& Value::dictionary() const {
  static const platform::Dictionary& empty = *new platform::Dictionary();
  return type_ == Type::Dictionary ? dict_ : empty;
}
platform::Array& Value::mutableArray() {
  if (type_ != Type::Array) *this = Value(platform::Array{});
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<platform::Array>(*shared<platform::Array>());
  return *shared<platform::Array>();
}
platform::Dictionary& Value::mutableDictionary() {
  if (type_ != Type::Dictionary) *this = Value(platform::Dictionary{});
  if (dict_.shared()) dict_ = platform::Dictionary(dict_);
  return dict_;
}
const Value& Value::operator[](std::string_view key) const {
  return type_ == Type::Dictionary ? dict_.get(key) : nullValue();
}
const Value& Value::operator[](size_t index) const {
  if (type_ != Type::Array) return nullValue();
  const platform::Array& a = *shared<platform::Array>();
  return index < a.size() ? a[index] : nullValue();
}
size_t Value::count() const {
  if (type_ == Type::Array) return shared<platform::Array>()->size();
  if (type_ == Type::Dictionary) return dict_.size();
  return 0;
}

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.type_ == Value::Type::Real || b.type_ == Value::Type::Real) return a.asDouble() == b.asDouble();
    if (a.unsigned_ != b.unsigned_ && (a.int_ < 0 || b.int_ < 0)) return false;
    return a.int_ == b.int_;
  }
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::Null: return true;
    case Value::Type::String: return a.str_ == b.str_;
    case Value::Type::Data: return a.data() == b.data();
    case Value::Type::Date: return a.real_ == b.real_;
    case Value::Type::Array: return a.array() == b.array();
    case Value::Type::Dictionary: return a.dictionary() == b.dictionary();
    default: return false;
  }
}

}  // namespace platform
