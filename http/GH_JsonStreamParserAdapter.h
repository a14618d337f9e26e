#pragma once
// Builds arrays and dictionaries from the stream parser's events and hands
// each finished outermost value to its delegate.

#include <optional>
#include <string>
#include <vector>

#include "http/GH_JsonStreamParser.h"
#include "platform/foundation/value.h"

class GH_JsonStreamParserAdapterDelegate {
 public:
  virtual ~GH_JsonStreamParserAdapterDelegate() = default;
  virtual void parserFoundObject(GH_JsonStreamParser* parser, platform::Value&& dict) = 0;
  virtual void parserFoundArray(GH_JsonStreamParser* parser, platform::Value&& array) = 0;
};

class GH_JsonStreamParserAdapter : public GH_JsonStreamParserDelegate {
 public:
  GH_JsonStreamParserAdapter();

  GH_JsonStreamParserAdapterDelegate* delegate() const { return _delegate; }
  void setDelegate(GH_JsonStreamParserAdapterDelegate* d) { _delegate = d; }
  unsigned levelsToSkip() const { return _levelsToSkip; }
  void setLevelsToSkip(unsigned n) { _levelsToSkip = n; }

  void parserFoundString(GH_JsonStreamParser* parser, std::string&& string) override;
  void parserFoundNumber(GH_JsonStreamParser* parser, platform::Value&& number) override;
  void parserFoundNull(GH_JsonStreamParser* parser) override;
  void parserFoundBoolean(GH_JsonStreamParser* parser, bool x) override;
  void parserFoundArrayEnd(GH_JsonStreamParser* parser) override;
  void parserFoundArrayStart(GH_JsonStreamParser* parser) override;
  void parserFoundObjectEnd(GH_JsonStreamParser* parser) override;
  void parserFoundObjectKey(GH_JsonStreamParser* parser, std::string&& key) override;
  void parserFoundObjectStart(GH_JsonStreamParser* parser) override;

  void parserFound(GH_JsonStreamParser* parser, platform::Value&& value);
  void pop();

  // A container from members gathered in order, which are moved from. A key
  // met twice keeps its first place and its last value.
  static platform::Value makeArray(platform::Value* values, size_t n);
  static platform::Value makeDictionary(std::string* keys, platform::Value* values, size_t n);

 private:
  void containerEnd(GH_JsonStreamParser* parser);

  GH_JsonStreamParserAdapterDelegate* _delegate = nullptr;
  unsigned _levelsToSkip = 0;
  unsigned _depth = 0;
  // Members of the open containers are gathered on one shared stack, so each
  // container is made once at its close with its final size.
  struct Open {
    int type;            // 1 array, 2 object
    size_t firstValue;   // into _values
    size_t firstKey;     // into _keyStack
  };
  std::vector<std::string> _keyStack;
  std::vector<platform::Value> _values;
  std::vector<Open> _stack;
  int _currentType = 0;  // 0 none, 1 array, 2 object
};

class GH_JsonStreamParserAccumulator : public GH_JsonStreamParserAdapterDelegate {
 public:
  void parserFoundArray(GH_JsonStreamParser* parser, platform::Value&& array) override;
  void parserFoundObject(GH_JsonStreamParser* parser, platform::Value&& dict) override;
  const std::optional<platform::Value>& value() const { return _value; }
  std::optional<platform::Value> takeValue() { return std::move(_value); }

 private:
  std::optional<platform::Value> _value;
};
