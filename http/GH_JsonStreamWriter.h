#pragma once
// Writes JSON text piece by piece, checking the order of what is written with
// a small state machine, and hands the bytes to a delegate.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/GH_JsonOutput.h"
#include "platform/foundation/value.h"

class GH_JsonStreamWriter;

class GH_JsonStreamWriterDelegate {
 public:
  virtual ~GH_JsonStreamWriterDelegate() = default;
  virtual void writerAppendBytesLength(GH_JsonStreamWriter* writer, const char* bytes, size_t length) = 0;
};

// The states hold no data; each kind has one shared instance.
class GH_JsonStreamWriterState {
 public:
  virtual ~GH_JsonStreamWriterState() = default;
  static GH_JsonStreamWriterState* sharedInstance() { return nullptr; }
  virtual bool isInvalidState(GH_JsonStreamWriter* writer) const;
  virtual void appendSeparator(GH_JsonStreamWriter* writer) const;
  virtual bool expectingKey(GH_JsonStreamWriter* writer) const;
  virtual void transitionState(GH_JsonStreamWriter* writer) const;
  virtual void appendWhitespace(GH_JsonStreamWriter* writer) const;
};

class GH_JsonStreamWriterStateStart : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateStart* sharedInstance();
  void transitionState(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateComplete : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateComplete* sharedInstance();
  bool isInvalidState(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateError : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateError* sharedInstance();
};
class GH_JsonStreamWriterStateObjectStart : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateObjectStart* sharedInstance();
  bool expectingKey(GH_JsonStreamWriter* writer) const override;
  void transitionState(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateObjectKey : public GH_JsonStreamWriterStateObjectStart {
 public:
  static GH_JsonStreamWriterStateObjectKey* sharedInstance();
  void appendSeparator(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateObjectValue : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateObjectValue* sharedInstance();
  void appendSeparator(GH_JsonStreamWriter* writer) const override;
  void appendWhitespace(GH_JsonStreamWriter* writer) const override;
  void transitionState(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateArrayStart : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateArrayStart* sharedInstance();
  void transitionState(GH_JsonStreamWriter* writer) const override;
};
class GH_JsonStreamWriterStateArrayValue : public GH_JsonStreamWriterState {
 public:
  static GH_JsonStreamWriterStateArrayValue* sharedInstance();
  void appendSeparator(GH_JsonStreamWriter* writer) const override;
};

class GH_JsonStreamWriter {
 public:
  GH_JsonStreamWriter();

  bool writeObject(const platform::Dictionary& dict);
  bool writeArray(const platform::Array& array);
  bool writeObjectOpen();
  bool writeObjectClose();
  bool writeArrayOpen();
  bool writeArrayClose();
  bool writeValue(const platform::Value& value);
  bool writeString(std::string_view string);
  bool writeNumber(const platform::Value& number);
  bool writeBool(bool x);
  bool writeNull();
  // Bytes are gathered and handed to the delegate in large pieces, at the
  // latest when the outermost write call returns.
  void appendBytes(const char* bytes, size_t length) {
    _out.put(bytes, length);
    if (_out.size() >= kFlushSize) flush();
  }

  // The pieces the write calls make, for a caller that lays out a whole value
  // itself (GH_JsonWriter): a number's text (false, with the error, for one
  // JSON cannot hold), and an object's entries in sorted order. Such a caller
  // escapes strings straight (GH_JsonOutput::putQuoted), which is quicker
  // than a look in the cache.
  bool appendNumberText(GH_JsonOutput* out, const platform::Value& number) { return out->putNumber(number, &_error); }
  static std::vector<const platform::Dictionary::Entry*> sortedEntries(const platform::Dictionary& dict);

  // The process-wide cache of escaped strings: made by the first writer and by
  // setUpJSON, dropped by cleanUpJSON.
  static void setUpJSON();
  static void cleanUpJSON();
  // Whether the cache is there now.
  static bool hasStringCache();
  // Whether the platform offers a cache class (tests switch it off).
  static void setCacheClassAvailable(bool available);

  const std::string& error() const { return _error; }
  void setError(std::string e) { _error = std::move(e); }
  const std::vector<const GH_JsonStreamWriterState*>& stateStack() const { return _stateStack; }
  const GH_JsonStreamWriterState* state() const { return _state; }
  void setState(const GH_JsonStreamWriterState* s) { _state = s; }
  GH_JsonStreamWriterDelegate* delegate() const { return _delegate; }
  void setDelegate(GH_JsonStreamWriterDelegate* d) { _delegate = d; }
  unsigned maxDepth() const { return _maxDepth; }
  void setMaxDepth(unsigned d) { _maxDepth = d; }
  bool sortKeys() const { return _sortKeys; }
  void setSortKeys(bool on) { _sortKeys = on; }
  bool humanReadable() const { return _humanReadable; }
  void setHumanReadable(bool on) { _humanReadable = on; }

  struct StringCache;

 private:
  static constexpr size_t kFlushSize = 65536;
  // Counts nested write calls; the outermost one flushes on its way out.
  struct CallScope {
    explicit CallScope(GH_JsonStreamWriter* w) : w(w) { ++w->_callDepth; }
    ~CallScope() {
      if (--w->_callDepth == 0) w->flush();
    }
    GH_JsonStreamWriter* w;
  };
  void flush() {
    if (!_out.empty() && _delegate) _delegate->writerAppendBytesLength(this, _out.data(), _out.size());
    _out.clear();
  }
  bool valuePrefix(bool isString, bool isOpen);
  // A string quoted and escaped, through the cache where it needs escapes.
  void appendQuotedString(GH_JsonOutput* out, std::string_view string);
  // Opens an object or an array: the two differ only in state and bracket.
  bool writeOpen(const GH_JsonStreamWriterState* inner, char bracket);

  GH_JsonOutput _out;
  int _callDepth = 0;

  std::string _error;
  std::vector<const GH_JsonStreamWriterState*> _stateStack;
  const GH_JsonStreamWriterState* _state;
  GH_JsonStreamWriterDelegate* _delegate = nullptr;
  unsigned _maxDepth = 32;
  bool _sortKeys = false;
  bool _humanReadable = false;
  std::shared_ptr<StringCache> _cache;
};

class GH_JsonStreamWriterAccumulator : public GH_JsonStreamWriterDelegate {
 public:
  GH_JsonStreamWriterAccumulator() { _data.reserve(8096); }
  void writerAppendBytesLength(GH_JsonStreamWriter*, const char* bytes, size_t length) override {
    _data.append(bytes, length);
  }
  const std::string& data() const { return _data; }
  std::string takeData() { return std::move(_data); }

 private:
  std::string _data;
};
