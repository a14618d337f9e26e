#include "http/GH_JsonStreamParserAdapter.h"

GH_JsonStreamParserAdapter::GH_JsonStreamParserAdapter() {
  _keyStack.reserve(32);
  _stack.reserve(32);
}

void GH_JsonStreamParserAdapter::pop() {
  _stack.pop_back();
  _array = nullptr;
  _dict = nullptr;
  _currentType = 0;
  if (_stack.empty()) return;
  platform::Value& top = _stack.back();
  if (top.isArray()) {
    _array = &top.mutableArray();
    _currentType = 1;
  } else {
    _dict = &top.mutableDictionary();
    _currentType = 2;
  }
}

void GH_JsonStreamParserAdapter::parserFound(GH_JsonStreamParser* parser, platform::Value&& value) {
  switch (_currentType) {
    case 1: _array->push_back(std::move(value)); break;
    case 2:
      // Keys always come first from the stream parser; a key stack empty
      // here can only mean skipped levels, where the value is dropped.
      if (!_keyStack.empty()) {
        _dict->set(std::move(_keyStack.back()), std::move(value));
        _keyStack.pop_back();
      }
      break;
    default:
      if (_delegate) {
        if (value.isArray())
          _delegate->parserFoundArray(parser, std::move(value));
        else
          _delegate->parserFoundObject(parser, std::move(value));
      }
      break;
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
  if (++_depth > _levelsToSkip) {
    _stack.emplace_back(platform::Array{});
    _array = &_stack.back().mutableArray();
    _dict = nullptr;
    _currentType = 1;
  }
}

void GH_JsonStreamParserAdapter::parserFoundObjectStart(GH_JsonStreamParser*) {
  if (++_depth > _levelsToSkip) {
    _stack.emplace_back(platform::Dictionary{});
    _dict = &_stack.back().mutableDictionary();
    _array = nullptr;
    _currentType = 2;
  }
}

void GH_JsonStreamParserAdapter::containerEnd(GH_JsonStreamParser* parser) {
  if (_depth-- > _levelsToSkip) {
    platform::Value finished = std::move(_stack.back());
    pop();
    parserFound(parser, std::move(finished));
  }
}

void GH_JsonStreamParserAdapter::parserFoundArrayEnd(GH_JsonStreamParser* parser) { containerEnd(parser); }
void GH_JsonStreamParserAdapter::parserFoundObjectEnd(GH_JsonStreamParser* parser) { containerEnd(parser); }

void GH_JsonStreamParserAccumulator::parserFoundArray(GH_JsonStreamParser*, platform::Value&& array) {
  _value = std::move(array);
}
void GH_JsonStreamParserAccumulator::parserFoundObject(GH_JsonStreamParser*, platform::Value&& dict) {
  _value = std::move(dict);
}
