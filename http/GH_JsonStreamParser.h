/*
 * Declares the parser, its delegate interface and the state classes it steps through. Each state
 * kind is a subclass generated by GH_JSON_PARSER_STATE that tells the parser whether a token may
 * come next, what status to return when input runs out and which state follows. Each state also
 * reports needKey and a name used in error text. The parser owns the tokeniser and a stack of
 * saved states, and sends events to a delegate set by the caller.
 */
#pragma once
// Checks the order of JSON tokens with a small state machine and reports
// events to a delegate; text may be fed in pieces.

#include <string>
#include <string_view>
#include <vector>

#include "http/GH_JsonTokeniser.h"
#include "platform/foundation/value.h"

class GH_JsonStreamParser;

// Parse status.
enum GH_JsonParserStatus : int {
  // Complete comes from the Complete state after the outermost container closes without
  // multi-document mode. WaitingForData means more text is needed, and Error follows any failure,
  // with the message in error().
  GH_JsonParserComplete = 0,
  GH_JsonParserWaitingForData = 1,
  GH_JsonParserError = 2,
};

// Receives events in document order from inside parse. Strings, keys and numbers arrive as rvalues
// so the receiver may take them, and the parser pointer lets it inspect state() or stateStack().
class GH_JsonStreamParserDelegate {
 public:
  virtual ~GH_JsonStreamParserDelegate() = default;
  virtual void parserFoundString(GH_JsonStreamParser* parser, std::string&& string) = 0;
  virtual void parserFoundNumber(GH_JsonStreamParser* parser, platform::Value&& number) = 0;
  virtual void parserFoundNull(GH_JsonStreamParser* parser) = 0;
  virtual void parserFoundBoolean(GH_JsonStreamParser* parser, bool x) = 0;
  virtual void parserFoundArrayEnd(GH_JsonStreamParser* parser) = 0;
  virtual void parserFoundArrayStart(GH_JsonStreamParser* parser) = 0;
  virtual void parserFoundObjectEnd(GH_JsonStreamParser* parser) = 0;
  virtual void parserFoundObjectKey(GH_JsonStreamParser* parser, std::string&& key) = 0;
  virtual void parserFoundObjectStart(GH_JsonStreamParser* parser) = 0;
};

// The states hold no data; each kind has one shared instance.
class GH_JsonStreamParserState {
 public:
  virtual ~GH_JsonStreamParserState() = default;
  // The base returns null; each generated subclass hides it with its own singleton.
  static GH_JsonStreamParserState* sharedInstance() { return nullptr; }
  virtual bool parserShouldAcceptToken(GH_JsonStreamParser* parser, int token) const;
  virtual int parserShouldReturn(GH_JsonStreamParser* parser) const;
  virtual void parserShouldTransitionTo(GH_JsonStreamParser* parser, int token) const;
  virtual bool needKey() const { return false; }
  virtual const char* name() const { return "<aaiie!>"; }
};

// Declares one data-free subclass per name. Its sharedInstance is defined in the .cpp as a
// function-local static.
#define GH_JSON_PARSER_STATE(Name)                              \
  class GH_JsonStreamParserState##Name : public GH_JsonStreamParserState { \
   public:                                                      \
    static GH_JsonStreamParserState##Name* sharedInstance();    \
    bool parserShouldAcceptToken(GH_JsonStreamParser* parser, int token) const override; \
    int parserShouldReturn(GH_JsonStreamParser* parser) const override; \
    void parserShouldTransitionTo(GH_JsonStreamParser* parser, int token) const override; \
    bool needKey() const override;                              \
    const char* name() const override;                          \
  };
GH_JSON_PARSER_STATE(Start)
GH_JSON_PARSER_STATE(Complete)
GH_JSON_PARSER_STATE(Error)
GH_JSON_PARSER_STATE(ObjectStart)
GH_JSON_PARSER_STATE(ObjectGotKey)
GH_JSON_PARSER_STATE(ObjectSeparator)
GH_JSON_PARSER_STATE(ObjectGotValue)
GH_JSON_PARSER_STATE(ObjectNeedKey)
GH_JSON_PARSER_STATE(ArrayStart)
GH_JSON_PARSER_STATE(ArrayGotValue)
GH_JSON_PARSER_STATE(ArrayNeedValue)
#undef GH_JSON_PARSER_STATE

class GH_JsonStreamParser {
 public:
  GH_JsonStreamParser();

  // Appends the text and reads as far as it goes.
  int parse(std::string_view data);
  static const char* tokenName(int token);

  // Off by default: the outermost container's close then moves to Complete, and any further token
  // is an error.
  bool supportMultipleDocuments() const { return _supportMultipleDocuments; }
  void setSupportMultipleDocuments(bool on) { _supportMultipleDocuments = on; }
  GH_JsonStreamParserDelegate* delegate() const { return _delegate; }
  // Null silences all events. The pointer is only stored, so the delegate has to stay alive while
  // parse runs with it set.
  void setDelegate(GH_JsonStreamParserDelegate* d) { _delegate = d; }
  unsigned maxDepth() const { return _maxDepth; }
  // The opener check uses >=, so a limit of n allows exactly n nested containers and 0 allows
  // none.
  void setMaxDepth(unsigned d) { _maxDepth = d; }
  const std::string& error() const { return _error; }
  void setError(std::string e) { _error = std::move(e); }
  const std::vector<const GH_JsonStreamParserState*>& stateStack() const { return _stateStack; }
  const GH_JsonStreamParserState* state() const { return _state; }
  // The parser compares _state against the sharedInstance singletons, as in the Error check of
  // parseAvailable.
  void setState(const GH_JsonStreamParserState* s) { _state = s; }

  void handleArrayStart();
  void handleArrayEnd(int token);
  void handleObjectStart();
  void handleObjectEnd(int token);
  void handleTokenNotExpectedHere(int token);
  void maxDepthError();

 private:
  int parseAvailable();

  bool _supportMultipleDocuments = false;
  GH_JsonStreamParserDelegate* _delegate = nullptr;
  GH_JsonTokeniser _tokeniser;
  // The states to resume as each open container closes, outermost first; its size is the current
  // nesting depth.
  std::vector<const GH_JsonStreamParserState*> _stateStack;
  const GH_JsonStreamParserState* _state;
  unsigned _maxDepth = 32;
  std::string _error;
  // Filled by the tokeniser for each token, then emptied by moves into the delegate.
  GH_JsonToken _token;
};
