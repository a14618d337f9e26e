/*
 * Turns the parser's flat event stream into nested platform::Value trees. Values are appended to
 * _values and keys to _keyStack, and each open container records in _stack where its members
 * begin. At the close, those slices become an Array or Dictionary and are cut off. The result then
 * goes to the parent container or, at the outermost gathered level, to the adapter's delegate.
 */
#include "http/GH_JsonStreamParserAdapter.h"

#include <algorithm>
#include <iterator>

GH_JsonStreamParserAdapter::GH_JsonStreamParserAdapter() {
  _keyStack.reserve(32);
  _stack.reserve(32);
  _values.reserve(256);
}

// Truncating to the recorded starts drops the closed container's moved-from members and keys,
// leaving the parent's slices contiguous.
void GH_JsonStreamParserAdapter::pop() {
  const Open top = _stack.back();
  _stack.pop_back();
  _values.resize(top.firstValue);
  _keyStack.resize(top.firstKey);
  _currentType = _stack.empty() ? 0 : _stack.back().type;
}

// With no container being gathered, the value goes to the delegate: arrays to parserFoundArray,
// anything else to parserFoundObject.
void GH_JsonStreamParserAdapter::parserFound(GH_JsonStreamParser* parser, platform::Value&& value) {
  if (_currentType != 0) {
    _values.push_back(std::move(value));
    return;
  }
  if (_delegate) {
    if (value.isArray())
      _delegate->parserFoundArray(parser, std::move(value));
    else
      _delegate->parserFoundObject(parser, std::move(value));
  }
}

void GH_JsonStreamParserAdapter::parserFoundString(GH_JsonStreamParser* parser, std::string&& string) {
  parserFound(parser, platform::Value(std::move(string)));
}
void GH_JsonStreamParserAdapter::parserFoundNumber(GH_JsonStreamParser* parser, platform::Value&& number) {
  parserFound(parser, std::move(number));
}
void GH_JsonStreamParserAdapter::parserFoundNull(GH_JsonStreamParser* parser) { parserFound(parser, platform::Value()); }
void GH_JsonStreamParserAdapter::parserFoundBoolean(GH_JsonStreamParser* parser, bool x) {
  parserFound(parser, platform::Value(x));
}
void GH_JsonStreamParserAdapter::parserFoundObjectKey(GH_JsonStreamParser*, std::string&& key) {
  _keyStack.push_back(std::move(key));
}

void GH_JsonStreamParserAdapter::parserFoundArrayStart(GH_JsonStreamParser*) {
  // Levels up to _levelsToSkip deep are not gathered. With 1, the outer array of '[{…},{…}]' is
  // skipped and each object is delivered to the delegate on its own.
  if (++_depth > _levelsToSkip) {
    _stack.push_back(Open{1, _values.size(), _keyStack.size()});
    _currentType = 1;
  }
}

void GH_JsonStreamParserAdapter::parserFoundObjectStart(GH_JsonStreamParser*) {
  if (++_depth > _levelsToSkip) {
    _stack.push_back(Open{2, _values.size(), _keyStack.size()});
    _currentType = 2;
  }
}

platform::Value GH_JsonStreamParserAdapter::makeArray(platform::Value* values, size_t n) {
  return platform::Value(platform::Array(std::make_move_iterator(values), std::make_move_iterator(values + n)));
}

platform::Value GH_JsonStreamParserAdapter::makeDictionary(std::string* keys, platform::Value* values, size_t n) {
  return platform::Value(platform::Dictionary::fromKeysAndValues(keys, values, n));
}

void GH_JsonStreamParserAdapter::containerEnd(GH_JsonStreamParser* parser) {
  // The comparison is made before the decrement, so closing a skipped level only restores the
  // depth count.
  if (_depth-- <= _levelsToSkip) return;
  const Open& top = _stack.back();
  size_t n = _values.size() - top.firstValue;
  platform::Value finished;
  if (top.type == 1) {
    // Built before pop, because pop truncates _values and _keyStack back to where this container
    // began.
    finished = makeArray(_values.data() + top.firstValue, n);
  } else {
    // Keys and values pair up in order.
    n = std::min(n, _keyStack.size() - top.firstKey);
    finished = makeDictionary(_keyStack.data() + top.firstKey, _values.data() + top.firstValue, n);
  }
  pop();
  parserFound(parser, std::move(finished));
}

void GH_JsonStreamParserAdapter::parserFoundArrayEnd(GH_JsonStreamParser* parser) { containerEnd(parser); }
void GH_JsonStreamParserAdapter::parserFoundObjectEnd(GH_JsonStreamParser* parser) { containerEnd(parser); }

// Keeps only the latest delivered value, replacing any earlier one.
void GH_JsonStreamParserAccumulator::parserFoundArray(GH_JsonStreamParser*, platform::Value&& array) {
  _value = std::move(array);
}
void GH_JsonStreamParserAccumulator::parserFoundObject(GH_JsonStreamParser*, platform::Value&& dict) {
  _value = std::move(dict);
}
