#include "platform/foundation/value.h"

#include <cmath>

namespace platform {

const Value& nullValue() {
  static const Value v;
  return v;
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}
Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
Dictionary& Dictionary::operator=(const Dictionary& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}
Dictionary::~Dictionary() = default;

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
  Dictionary d;
  d.entries_ = std::move(entries);
  bool repeated = false;
  if (d.entries_.size() <= kLinearMax) {
    for (size_t i = 1; i < d.entries_.size() && !repeated; ++i)
      for (size_t j = 0; j < i && !repeated; ++j) repeated = d.entries_[i].first == d.entries_[j].first;
  } else {
    d.index_ = std::make_unique<Index>();
    d.index_->reserve(d.entries_.size());
    for (size_t i = 0; i < d.entries_.size() && !repeated; ++i)
      repeated = !d.index_->emplace(d.entries_[i].first, i).second;
  }
  if (!repeated) return d;
  // Rare: let set() apply its rule.
  Dictionary r;
  r.reserve(d.entries_.size());
  for (auto& e : d.entries_) r.set(std::move(e.first), std::move(e.second));
  return r;
}

const Value* Dictionary::find(std::string_view key) const {
  if (entries_.size() <= kLinearMax) {
    for (const auto& e : entries_)
      if (e.first == key) return &e.second;
    return nullptr;
  }
  auto it = index_->find(key);
  return it == index_->end() ? nullptr : &entries_[it->second].second;
}
Value* Dictionary::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Dictionary*>(this)->find(key));
}
const Value& Dictionary::get(std::string_view key) const {
  const Value* v = find(key);
  return v ? *v : nullValue();
}
void Dictionary::set(std::string key, Value value) {
  if (Value* v = find(key)) {
    *v = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (entries_.size() == kLinearMax + 1)
    reindex();
  else if (entries_.size() > kLinearMax)
    index_->emplace(entries_.back().first, entries_.size() - 1);
}
bool Dictionary::remove(std::string_view key) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].first == key) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      reindex();
      return true;
    }
  }
  return false;
}
void Dictionary::clear() {
  entries_.clear();
  index_.reset();
}
std::vector<std::string> Dictionary::keys() const {
  std::vector<std::string> k;
  k.reserve(entries_.size());
  for (const auto& e : entries_) k.push_back(e.first);
  return k;
}
void Dictionary::reindex() {
  if (entries_.size() <= kLinearMax) {
    index_.reset();
    return;
  }
  if (index_)
    index_->clear();
  else
    index_ = std::make_unique<Index>();
  for (size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}
// Equality ignores order, as dictionaries of the platform do.
bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a.entries_) {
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
Value::Value(platform::Dictionary d) : type_(Type::Dictionary) {
  new (&ptr_) std::shared_ptr<void>(std::make_shared<platform::Dictionary>(std::move(d)));
}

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
  static const std::string empty;
  return type_ == Type::String ? str_ : empty;
}
const std::string& Value::decimalText() const {
  static const std::string empty;
  return decimal_ ? str_ : empty;
}
Value Value::decimal(double v, std::string text) {
  Value r(v);
  new (&r.str_) std::string(std::move(text));
  r.decimal_ = true;
  return r;
}
const platform::Data& Value::data() const {
  static const platform::Data empty;
  return type_ == Type::Data ? *shared<platform::Data>() : empty;
}
const platform::Array& Value::array() const {
  static const platform::Array empty;
  return type_ == Type::Array ? *shared<platform::Array>() : empty;
}
const platform::Dictionary& Value::dictionary() const {
  static const platform::Dictionary empty;
  return type_ == Type::Dictionary ? *shared<platform::Dictionary>() : empty;
}
platform::Array& Value::mutableArray() {
  if (type_ != Type::Array) *this = Value(platform::Array{});
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<platform::Array>(*shared<platform::Array>());
  return *shared<platform::Array>();
}
platform::Dictionary& Value::mutableDictionary() {
  if (type_ != Type::Dictionary) *this = Value(platform::Dictionary{});
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<platform::Dictionary>(*shared<platform::Dictionary>());
  return *shared<platform::Dictionary>();
}
const Value& Value::operator[](std::string_view key) const {
  return type_ == Type::Dictionary ? shared<platform::Dictionary>()->get(key) : nullValue();
}
const Value& Value::operator[](size_t index) const {
  if (type_ != Type::Array) return nullValue();
  const platform::Array& a = *shared<platform::Array>();
  return index < a.size() ? a[index] : nullValue();
}
size_t Value::count() const {
  if (type_ == Type::Array) return shared<platform::Array>()->size();
  if (type_ == Type::Dictionary) return shared<platform::Dictionary>()->size();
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
