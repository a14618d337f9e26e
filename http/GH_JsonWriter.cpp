#include "http/GH_JsonWriter.h"

#include <charconv>

#include "http/GH_JsonOutput.h"
#include "http/GH_JsonStreamWriter.h"

namespace {

// Lays a whole value out straight into one buffer, exactly as the stream
// writer's calls would write it, without their per-call state checks. On
// anything the stream writer would refuse it gives up, and the stream writer
// writes the value again to word the error.
class DocumentWriter {
 public:
  DocumentWriter(GH_JsonStreamWriter* pieces, GH_JsonOutput* out, unsigned maxDepth, bool sortKeys, bool human)
      : _pieces(pieces), _out(out), _maxDepth(maxDepth), _sortKeys(sortKeys), _human(human) {}

  // `depth`: the containers open around the value.
  bool value(const platform::Value& v, size_t depth) {
    using T = platform::Value::Type;
    switch (v.type()) {
      case T::Dictionary: return object(v.dictionary(), depth + 1);
      case T::Array: return array(v.array(), depth + 1);
      case T::String: _out->putQuoted(v.string()); return true;
      case T::Integer: {
        // The common number, written here in line.
        char* at = _out->room(24);
        _out->advance(v.isUnsigned() ? std::to_chars(at, at + 24, v.asUInt()).ptr
                                     : std::to_chars(at, at + 24, v.asInt()).ptr);
        return true;
      }
      case T::Bool:
      case T::Real: return _pieces->appendNumberText(_out, v);
      case T::Null: _out->put("null", 4); return true;
      default: return false;
    }
  }

  // `depth` counts the container itself.
  bool object(const platform::Dictionary& dict, size_t depth) {
    if (_maxDepth != 0 && depth > _maxDepth) return false;
    _out->put('{');
    bool first = true;
    auto member = [&](const platform::Dictionary::Entry& e) {
      if (!first) _out->put(',');
      first = false;
      if (_human) _out->putNewline(depth);
      _out->putQuoted(e.first);
      if (_human)
        _out->put(": ", 2);
      else
        _out->put(':');
      return value(e.second, depth);
    };
    if (_sortKeys) {
      for (const auto* e : GH_JsonStreamWriter::sortedEntries(dict))
        if (!member(*e)) return false;
    } else {
      for (const auto& e : dict.entries())
        if (!member(e)) return false;
    }
    if (_human) _out->putNewline(depth - 1);
    _out->put('}');
    return true;
  }

  bool array(const platform::Array& items, size_t depth) {
    if (_maxDepth != 0 && depth > _maxDepth) return false;
    _out->put('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) _out->put(',');
      if (_human) _out->putNewline(depth);
      if (!value(items[i], depth)) return false;
    }
    if (_human) _out->putNewline(depth - 1);
    _out->put(']');
    return true;
  }

 private:
  GH_JsonStreamWriter* _pieces;
  GH_JsonOutput* _out;
  unsigned _maxDepth;
  bool _sortKeys, _human;
};

}  // namespace

std::optional<std::string> GH_JsonWriter::stringWithObject(const platform::Value& value) {
  _error.clear();
  if (value.isDictionary() || value.isArray()) {
    GH_JsonStreamWriter pieces;
    GH_JsonOutput out(true);
    if (DocumentWriter(&pieces, &out, _maxDepth, _sortKeys, _humanReadable).value(value, 0)) return out.take();
  }
  GH_JsonStreamWriterAccumulator accumulator;
  GH_JsonStreamWriter writer;
  writer.setSortKeys(_sortKeys);
  writer.setMaxDepth(_maxDepth);
  writer.setHumanReadable(_humanReadable);
  writer.setDelegate(&accumulator);
  bool ok;
  if (value.isDictionary()) {
    ok = writer.writeObject(value.dictionary());
  } else if (value.isArray()) {
    ok = writer.writeArray(value.array());
  } else {
    _error = "Not valid type for JSON";
    return std::nullopt;
  }
  if (!ok) {
    _error = writer.error();
    return std::nullopt;
  }
  return accumulator.takeData();
}

std::optional<platform::Data> GH_JsonWriter::dataWithObject(const platform::Value& value) {
  auto text = stringWithObject(value);
  if (!text) return std::nullopt;
  return platform::Data(text->begin(), text->end());
}

std::optional<std::string> GH_JsonWriter::stringWithObjectError(const platform::Value& value, platform::Error* error) {
  auto result = stringWithObject(value);
  if (!result && error) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", _error);
    *error = platform::Error{kGH_JsonWriterErrorDomain, 0, platform::Value(std::move(info))};
  }
  return result;
}
