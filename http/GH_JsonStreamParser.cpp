/*
 * Checks the order of tokens from a GH_JsonTokeniser and turns them into delegate events, keeping
 * its place in the grammar as a pointer to one of eleven stateless state singletons.
 * parseAvailable pulls tokens one by one, asks the current state whether each may appear, makes
 * the matching delegate call and then lets the state pick its successor. Opening a container
 * pushes the current state onto _stateStack and enters ArrayStart or ObjectStart. Closing a
 * container pops that saved state back and advances it as if a single value had been read. When
 * tokens run out, the current state's status is returned, so the caller keeps feeding text until
 * Complete or Error.
 */
#include "http/GH_JsonStreamParser.h"

#include "platform/foundation/strings.h"

// --- States -----------------------------------------------------------------

bool GH_JsonStreamParserState::parserShouldAcceptToken(GH_JsonStreamParser*, int) const { return false; }
// The base versions reject every token, report WaitingForData and never change state; each
// concrete state below overrides all three.
int GH_JsonStreamParserState::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
void GH_JsonStreamParserState::parserShouldTransitionTo(GH_JsonStreamParser*, int) const {}

// Each state's sharedInstance is a function-local static, so its address is fixed for the life of
// the process. The parser compares state pointers against these addresses, for example to detect
// Error.
#define GH_SHARED(Name)                                                         \
  GH_JsonStreamParserState##Name* GH_JsonStreamParserState##Name::sharedInstance() { \
    static GH_JsonStreamParserState##Name instance;                             \
    return &instance;                                                           \
  }
GH_SHARED(Start)
GH_SHARED(Complete)
GH_SHARED(Error)
GH_SHARED(ObjectStart)
GH_SHARED(ObjectGotKey)
GH_SHARED(ObjectSeparator)
GH_SHARED(ObjectGotValue)
GH_SHARED(ObjectNeedKey)
GH_SHARED(ArrayStart)
GH_SHARED(ArrayGotValue)
GH_SHARED(ArrayNeedValue)
#undef GH_SHARED

namespace {
// True for tokens that can begin a value in an array slot or after a key's colon: the two
// container openers and the five scalars. Separators and closers are excluded.
bool isValueToken(int t) {
  switch (t) {
    case kGH_JsonTokenArrayStart:
    case kGH_JsonTokenObjectStart:
    case kGH_JsonTokenNumber:
    case kGH_JsonTokenString:
    case kGH_JsonTokenTrue:
    case kGH_JsonTokenFalse:
    case kGH_JsonTokenNull: return true;
    default: return false;
  }
}
}  // namespace

// Start
bool GH_JsonStreamParserStateStart::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  // Only a container may begin a document, so a bare scalar at top level is reported as not
  // expected before outer-most array or object.
  return t == kGH_JsonTokenArrayStart || t == kGH_JsonTokenObjectStart;
}
int GH_JsonStreamParserStateStart::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
// Start's accepted tokens are openers, which parseAvailable routes through
// handleArrayStart/handleObjectStart. Start therefore advances here when the outermost container
// closes and Start is popped back with the closing token.
void GH_JsonStreamParserStateStart::parserShouldTransitionTo(GH_JsonStreamParser* parser, int t) const {
  switch (t) {
    case kGH_JsonTokenArrayStart: parser->setState(GH_JsonStreamParserStateArrayStart::sharedInstance()); break;
    case kGH_JsonTokenObjectStart: parser->setState(GH_JsonStreamParserStateObjectStart::sharedInstance()); break;
    case kGH_JsonTokenArrayEnd:
    case kGH_JsonTokenObjectEnd:
      // Without multi-document support, the first closed top-level container ends the stream. With
      // it, the parser stays in Start so another document may follow: '{}[]' gives two documents,
      // and the status at the end stays WaitingForData.
      if (!parser->supportMultipleDocuments()) parser->setState(GH_JsonStreamParserStateComplete::sharedInstance());
      break;
    case kGH_JsonTokenEOF: break;
    default: parser->setState(GH_JsonStreamParserStateError::sharedInstance()); break;
  }
}
bool GH_JsonStreamParserStateStart::needKey() const { return false; }
const char* GH_JsonStreamParserStateStart::name() const { return "before outer-most array or object"; }

// Complete
bool GH_JsonStreamParserStateComplete::parserShouldAcceptToken(GH_JsonStreamParser*, int) const { return false; }
int GH_JsonStreamParserStateComplete::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserComplete; }
void GH_JsonStreamParserStateComplete::parserShouldTransitionTo(GH_JsonStreamParser*, int) const {}
bool GH_JsonStreamParserStateComplete::needKey() const { return false; }
const char* GH_JsonStreamParserStateComplete::name() const { return "after outer-most array or object"; }

// Error
bool GH_JsonStreamParserStateError::parserShouldAcceptToken(GH_JsonStreamParser*, int) const { return false; }
int GH_JsonStreamParserStateError::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserError; }
void GH_JsonStreamParserStateError::parserShouldTransitionTo(GH_JsonStreamParser*, int) const {}
bool GH_JsonStreamParserStateError::needKey() const { return false; }
const char* GH_JsonStreamParserStateError::name() const { return "in error"; }

// ObjectStart
bool GH_JsonStreamParserStateObjectStart::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  // Right after '{', either the object is empty ('}') or a key string must come.
  return t == kGH_JsonTokenObjectEnd || t == kGH_JsonTokenString;
}
int GH_JsonStreamParserStateObjectStart::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
// Only keys get here: in parseAvailable, '}' leaves through handleObjectEnd, which skips the
// generic transition step.
void GH_JsonStreamParserStateObjectStart::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateObjectGotKey::sharedInstance());
}
bool GH_JsonStreamParserStateObjectStart::needKey() const { return true; }
const char* GH_JsonStreamParserStateObjectStart::name() const { return "at beginning of object"; }

// ObjectGotKey
bool GH_JsonStreamParserStateObjectGotKey::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  return t == kGH_JsonTokenKeyValueSeparator;
}
int GH_JsonStreamParserStateObjectGotKey::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
void GH_JsonStreamParserStateObjectGotKey::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateObjectSeparator::sharedInstance());
}
bool GH_JsonStreamParserStateObjectGotKey::needKey() const { return false; }
const char* GH_JsonStreamParserStateObjectGotKey::name() const { return "after object key"; }

// ObjectSeparator
bool GH_JsonStreamParserStateObjectSeparator::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  // After the colon any value is allowed. An opener saves this state on the stack, and its close
  // later advances it to ObjectGotValue.
  return isValueToken(t);
}
int GH_JsonStreamParserStateObjectSeparator::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
void GH_JsonStreamParserStateObjectSeparator::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateObjectGotValue::sharedInstance());
}
bool GH_JsonStreamParserStateObjectSeparator::needKey() const { return false; }
const char* GH_JsonStreamParserStateObjectSeparator::name() const { return "as object value"; }

// ObjectGotValue
bool GH_JsonStreamParserStateObjectGotValue::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  return t == kGH_JsonTokenObjectEnd || t == kGH_JsonTokenValueSeparator;
}
int GH_JsonStreamParserStateObjectGotValue::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
// In parseAvailable '}' goes through handleObjectEnd, so this runs for ','. A comma demands
// another key, so '{"a":1,}' fails at '}' in ObjectNeedKey.
void GH_JsonStreamParserStateObjectGotValue::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateObjectNeedKey::sharedInstance());
}
bool GH_JsonStreamParserStateObjectGotValue::needKey() const { return false; }
const char* GH_JsonStreamParserStateObjectGotValue::name() const { return "after object value"; }

// ObjectNeedKey
bool GH_JsonStreamParserStateObjectNeedKey::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  return t == kGH_JsonTokenString;
}
int GH_JsonStreamParserStateObjectNeedKey::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
void GH_JsonStreamParserStateObjectNeedKey::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateObjectGotKey::sharedInstance());
}
bool GH_JsonStreamParserStateObjectNeedKey::needKey() const { return true; }
const char* GH_JsonStreamParserStateObjectNeedKey::name() const { return "in place of object key"; }

// ArrayStart
bool GH_JsonStreamParserStateArrayStart::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  // An empty array's ']' is allowed, as is any value; only '}', ',' and ':' are refused, so '[,1]'
  // fails on the comma.
  return t != kGH_JsonTokenObjectEnd && t != kGH_JsonTokenValueSeparator && t != kGH_JsonTokenKeyValueSeparator;
}
int GH_JsonStreamParserStateArrayStart::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
// A scalar moves straight to ArrayGotValue. A nested container reaches this later, when its close
// pops ArrayStart back.
void GH_JsonStreamParserStateArrayStart::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateArrayGotValue::sharedInstance());
}
bool GH_JsonStreamParserStateArrayStart::needKey() const { return false; }
const char* GH_JsonStreamParserStateArrayStart::name() const { return "at array start"; }

// ArrayGotValue
bool GH_JsonStreamParserStateArrayGotValue::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  return t == kGH_JsonTokenArrayEnd || t == kGH_JsonTokenValueSeparator;
}
int GH_JsonStreamParserStateArrayGotValue::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
// In parseAvailable ']' goes through handleArrayEnd, so the comma is the token that arrives here.
void GH_JsonStreamParserStateArrayGotValue::parserShouldTransitionTo(GH_JsonStreamParser* parser, int t) const {
  if (t == kGH_JsonTokenValueSeparator) parser->setState(GH_JsonStreamParserStateArrayNeedValue::sharedInstance());
}
bool GH_JsonStreamParserStateArrayGotValue::needKey() const { return false; }
const char* GH_JsonStreamParserStateArrayGotValue::name() const { return "after array value"; }

// ArrayNeedValue
bool GH_JsonStreamParserStateArrayNeedValue::parserShouldAcceptToken(GH_JsonStreamParser*, int t) const {
  // Unlike ArrayStart, a ']' straight after a comma is refused, so '[1,]' is an error.
  return isValueToken(t);
}
int GH_JsonStreamParserStateArrayNeedValue::parserShouldReturn(GH_JsonStreamParser*) const { return GH_JsonParserWaitingForData; }
void GH_JsonStreamParserStateArrayNeedValue::parserShouldTransitionTo(GH_JsonStreamParser* parser, int) const {
  parser->setState(GH_JsonStreamParserStateArrayGotValue::sharedInstance());
}
bool GH_JsonStreamParserStateArrayNeedValue::needKey() const { return false; }
const char* GH_JsonStreamParserStateArrayNeedValue::name() const { return "as array value"; }

// --- Parser -----------------------------------------------------------------

GH_JsonStreamParser::GH_JsonStreamParser() : _state(GH_JsonStreamParserStateStart::sharedInstance()) {
  // With the default depth limit of 32, the stack never grows past this reservation.
  _stateStack.reserve(32);
}

// True and false share the name "boolean". These names feed error text such as "Token 'number' not
// expected after object key".
const char* GH_JsonStreamParser::tokenName(int token) {
  switch (token) {
    case kGH_JsonTokenArrayStart: return "start of array";
    case kGH_JsonTokenArrayEnd: return "end of array";
    case kGH_JsonTokenObjectStart: return "start of object";
    case kGH_JsonTokenObjectEnd: return "end of object";
    case kGH_JsonTokenValueSeparator: return "value separator";
    case kGH_JsonTokenKeyValueSeparator: return "key-value separator";
    case kGH_JsonTokenNumber: return "number";
    case kGH_JsonTokenString: return "string";
    case kGH_JsonTokenTrue:
    case kGH_JsonTokenFalse: return "boolean";
    case kGH_JsonTokenNull: return "null";
    default: return "<aaiiie!>";
  }
}

void GH_JsonStreamParser::maxDepthError() {
  _error = platform::format("Input depth exceeds max depth of %lu", static_cast<unsigned long>(_maxDepth));
  _state = GH_JsonStreamParserStateError::sharedInstance();
}

void GH_JsonStreamParser::handleTokenNotExpectedHere(int token) {
  _error = platform::format("Token '%s' not expected %s", tokenName(token), _state->name());
  _state = GH_JsonStreamParserStateError::sharedInstance();
}

void GH_JsonStreamParser::handleArrayStart() {
  // Refuses when _maxDepth containers are already open: with the default 32 the 33rd nested opener
  // fails, and a limit of 0 refuses every container. The delegate is not told about a rejected
  // opener.
  if (_stateStack.size() >= _maxDepth) {
    maxDepthError();
    return;
  }
  // The delegate hears of the opener before the stack changes. The saved state is the one whose
  // slot this container fills, e.g. ObjectSeparator for a value after a colon.
  if (_delegate) _delegate->parserFoundArrayStart(this);
  _stateStack.push_back(_state);
  _state = GH_JsonStreamParserStateArrayStart::sharedInstance();
}

void GH_JsonStreamParser::handleObjectStart() {
  if (_stateStack.size() >= _maxDepth) {
    maxDepthError();
    return;
  }
  if (_delegate) _delegate->parserFoundObjectStart(this);
  _stateStack.push_back(_state);
  _state = GH_JsonStreamParserStateObjectStart::sharedInstance();
}

// Restores the state saved when this array opened and advances it with the closing token, as if
// the whole container were one value: ArrayStart or ArrayNeedValue become ArrayGotValue,
// ObjectSeparator becomes ObjectGotValue, and Start becomes Complete. When called from
// parseAvailable the stack is non-empty, since only states that exist inside a container accept a
// closing token.
void GH_JsonStreamParser::handleArrayEnd(int token) {
  _state = _stateStack.back();
  _stateStack.pop_back();
  _state->parserShouldTransitionTo(this, token);
  // The parent state has already advanced when the delegate is called, so state() during the
  // callback reflects the enclosing container.
  if (_delegate) _delegate->parserFoundArrayEnd(this);
}

// Same steps as handleArrayEnd, for '}'.
void GH_JsonStreamParser::handleObjectEnd(int token) {
  _state = _stateStack.back();
  _stateStack.pop_back();
  _state->parserShouldTransitionTo(this, token);
  if (_delegate) _delegate->parserFoundObjectEnd(this);
}

// Each call hands the chunk to the tokeniser and consumes every token now available. keepRemainder
// runs after parsing on every return path, including errors.
int GH_JsonStreamParser::parse(std::string_view data) {
  _tokeniser.appendData(data);
  const int status = parseAvailable();
  _tokeniser.keepRemainder();
  return status;
}

// Loops until a tokeniser error, a grammar error or EOF. At EOF, the current state decides between
// WaitingForData and Complete.
int GH_JsonStreamParser::parseAvailable() {
  for (;;) {
    // Once in Error the parser stays there: every later parse call returns Error at once. The
    // check sits at the top because an opener can switch to Error through maxDepthError and then
    // continue.
    if (_state == GH_JsonStreamParserStateError::sharedInstance()) return GH_JsonParserError;
    // _token is one reusable holder. Its string or number is moved into the delegate, so it is not
    // meaningful after the callback.
    const int token = _tokeniser.getToken(&_token);
    if (token == kGH_JsonTokenError) {
      _state = GH_JsonStreamParserStateError::sharedInstance();
      _error = _tokeniser.error();
      return GH_JsonParserError;
    }
    if (token == kGH_JsonTokenEOF) return _state->parserShouldReturn(this);
    // A rejected token records a message naming the token and the current state, e.g. "Token
    // 'string' not expected after object key", and moves to Error.
    if (!_state->parserShouldAcceptToken(this, token)) {
      handleTokenNotExpectedHere(token);
      return GH_JsonParserError;
    }
    // Container tokens change the stack and skip the generic transition, because the state they
    // leave resumes when the container closes. Every other accepted token falls through to the
    // current state's transition.
    switch (token) {
      case kGH_JsonTokenArrayStart: handleArrayStart(); continue;
      case kGH_JsonTokenObjectStart: handleObjectStart(); continue;
      case kGH_JsonTokenArrayEnd: handleArrayEnd(token); continue;
      case kGH_JsonTokenObjectEnd: handleObjectEnd(token); continue;
      case kGH_JsonTokenNumber:
        if (_delegate) _delegate->parserFoundNumber(this, std::move(_token.number));
        break;
      case kGH_JsonTokenString:
        if (_delegate) {
          // Only ObjectStart and ObjectNeedKey report needKey, so a string right after '{' or ','
          // inside an object is delivered as a key and every other string as a value.
          if (_state->needKey())
            _delegate->parserFoundObjectKey(this, std::move(_token.string));
          else
            _delegate->parserFoundString(this, std::move(_token.string));
        }
        break;
      case kGH_JsonTokenTrue:
        if (_delegate) _delegate->parserFoundBoolean(this, true);
        break;
      case kGH_JsonTokenFalse:
        if (_delegate) _delegate->parserFoundBoolean(this, false);
        break;
      case kGH_JsonTokenNull:
        if (_delegate) _delegate->parserFoundNull(this);
        break;
      default: break;
    }
    // Advances after any non-container token, separators included: ObjectGotKey on ':' goes to
    // ObjectSeparator, and ArrayStart on a number goes to ArrayGotValue.
    _state->parserShouldTransitionTo(this, token);
  }
}
