/*
 * Reads and writes XML property lists. Reading drives expat with handlers that feed a Parser: each
 * opening tag pushes a Frame, character data collects in key and scalar frames, and each closing
 * tag pops its frame and hands the finished value to the frame below through deliver, until the
 * root is set. Entity declarations, skipped and external entities stop the parse. Writing walks a
 * Value recursively, checking strings and keys with xmlSafe and refusing null, out-of-range dates
 * and too-deep nesting, so write returns either a complete document or nothing.
 */
#include "platform/foundation/property_list.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"

namespace platform::plist {

namespace {

// Deeper documents are refused: nobody writes them, and tearing one down recursively could exhaust the stack.
constexpr size_t kMaxDepth = 256;

std::optional<Value> parseInteger(std::string_view t) {
  t = trimBlanks(t);
  bool negative = false;
  // A single sign is allowed before an optional 0x prefix; e.g. "-0x10" gives -16.
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  // size() > 2 means a bare "0x" is read in base 10, where the 'x' is left unparsed, so it fails.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  if (negative) {
    // Negative magnitudes up to 2^63 fit; "-9223372036854775808" gives INT64_MIN through the
    // unsigned wraparound.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return Value(static_cast<long long>(0 - magnitude));
  }
  // Above INT64_MAX the value is kept as unsigned, up to UINT64_MAX; e.g. 18446744073709551615
  // stays exact.
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<unsigned long long>(magnitude));
  return Value(static_cast<long long>(magnitude));
}

std::optional<Value> parseReal(std::string_view t) {
  t = trimBlanks(t);
  std::string lower = toLowerAscii(t);
  // Spelled-out NaN and infinities are accepted in any case, matching what realText writes.
  if (lower == "nan") return Value(std::nan(""));
  if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity") return Value(INFINITY);
  if (lower == "-inf" || lower == "-infinity") return Value(-INFINITY);
  // from_chars takes no leading '+', so it is dropped here.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
  return Value(d);
}

// kind decides which fields matter: container for Dict and Array, key for Dict, text for Key and
// Scalar.
struct Frame {
  enum Kind { Plist, Dict, Array, Key, Scalar } kind;
  std::string element;
  Value container;                 // the dictionary or array being filled
  std::optional<std::string> key;  // a dictionary's pending key
  std::string text;                // a scalar's character data
};

// Parse state shared by the expat callbacks through the user-data pointer; error keeps the first
// failure only.
struct Parser {
  XML_Parser xml = nullptr;
  std::vector<Frame> stack;
  std::optional<Value> root;
  std::string error;
  bool sawRootElement = false;

  void fail(const std::string& why) {
    if (error.empty()) error = why;
    // Stopping expat makes XML_Parse return an error, and read then reports this message rather
    // than expat's.
    XML_StopParser(xml, XML_FALSE);
  }

  // Hands a finished value to the enclosing frame.
  void deliver(Value v) {
    // A value closed with nothing open is a top-level value outside any <plist>; one such value is
    // allowed.
    if (stack.empty()) {
      if (root) return fail("more than one top-level value");
      root = std::move(v);
      return;
    }
    Frame& top = stack.back();
    switch (top.kind) {
      case Frame::Plist:
        if (root) return fail("more than one value in <plist>");
        root = std::move(v);
        break;
      case Frame::Array:
        top.container.mutableArray().push_back(std::move(v));
        break;
      case Frame::Dict:
        // The key frame's text became the pending key when </key> closed; the next value consumes
        // it, e.g. <key>a</key><integer>1</integer> sets a to 1.
        if (!top.key) return fail("dictionary value without a <key>");
        top.container.mutableDictionary().set(std::move(*top.key), std::move(v));
        top.key.reset();
        break;
      default:
        fail("value inside a scalar element");
    }
  }

  void start(const char* name) {
    std::string_view n = name;
    // Checked before pushing, so the stack never holds more than kMaxDepth frames.
    if (stack.size() >= kMaxDepth) return fail("nesting too deep");
    if (!stack.empty() && (stack.back().kind == Frame::Key || stack.back().kind == Frame::Scalar))
      return fail("element <" + std::string(n) + "> inside <" + stack.back().element + ">");
    if (n == "plist") {
      // <plist> must be the first element; sawRootElement is set by any element, so a later
      // <plist> fails.
      if (sawRootElement) return fail("misplaced <plist>");
      sawRootElement = true;
      stack.push_back({Frame::Plist, "plist", {}, {}, {}});
      return;
    }
    sawRootElement = true;
    if (n == "dict") {
      stack.push_back({Frame::Dict, "dict", Value(Dictionary{}), {}, {}});
    } else if (n == "array") {
      stack.push_back({Frame::Array, "array", Value(Array{}), {}, {}});
    } else if (n == "key") {
      if (stack.empty() || stack.back().kind != Frame::Dict) return fail("<key> outside a <dict>");
      // A second key before a value would lose the first.
      if (stack.back().key) return fail("two <key>s in a row");
      stack.push_back({Frame::Key, "key", {}, {}, {}});
    } else if (n == "string" || n == "integer" || n == "real" || n == "true" || n == "false" || n == "date" ||
               n == "data") {
      stack.push_back({Frame::Scalar, std::string(n), {}, {}, {}});
    } else {
      fail("unknown element <" + std::string(n) + ">");
    }
  }

  void end() {
    if (stack.empty()) return fail("unbalanced end tag");
    Frame f = std::move(stack.back());
    stack.pop_back();
    switch (f.kind) {
      case Frame::Plist:
        if (!root) fail("empty <plist>");
        return;
      case Frame::Dict:
        // A dict ending with a pending key, as in <dict><key>a</key></dict>, fails.
        if (f.key) return fail("<key> without a value");
        return deliver(std::move(f.container));
      case Frame::Array:
        return deliver(std::move(f.container));
      case Frame::Key:
        // start only pushes a Key frame on a Dict, so the frame below is that dict.
        stack.back().key = std::move(f.text);
        return;
      case Frame::Scalar:
        break;
    }
    const std::string& e = f.element;
    // Strings keep their text exactly, whitespace included; integers and reals are trimmed by
    // their parsers.
    if (e == "string") return deliver(Value(std::move(f.text)));
    if (e == "true" || e == "false") {
      if (!trimBlanks(f.text).empty()) return fail("text inside <" + e + "/>");
      return deliver(Value(e == "true"));
    }
    if (e == "integer") {
      auto v = parseInteger(f.text);
      if (!v) return fail("bad <integer> \"" + f.text + "\"");
      return deliver(std::move(*v));
    }
    if (e == "real") {
      auto v = parseReal(f.text);
      if (!v) return fail("bad <real> \"" + f.text + "\"");
      return deliver(std::move(*v));
    }
    if (e == "date") {
      auto d = dates::parseIso8601(f.text);
      if (!d) return fail("bad <date> \"" + f.text + "\"");
      return deliver(Value(*d));
    }
    if (e == "data") {
      std::string compact;
      // Base64 may be wrapped and indented, as writeValue does, so whitespace is removed before
      // strict decoding.
      for (char c : f.text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
      auto d = base64DecodeStrict(compact);
      if (!d) return fail("bad base64 in <data>");
      return deliver(Value(std::move(*d)));
    }
  }

  void text(const char* s, int len) {
    if (stack.empty()) return;
    Frame& top = stack.back();
    if (top.kind == Frame::Key || top.kind == Frame::Scalar) {
      top.text.append(s, static_cast<size_t>(len));
    } else if (!trimBlanks(std::string_view(s, static_cast<size_t>(len))).empty()) {
      fail("stray text inside <" + top.element + ">");
    }
  }
};

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char**) { static_cast<Parser*>(ud)->start(name); }
void XMLCALL onEnd(void* ud, const XML_Char*) { static_cast<Parser*>(ud)->end(); }
void XMLCALL onText(void* ud, const XML_Char* s, int len) { static_cast<Parser*>(ud)->text(s, len); }
// Any entity declaration stops the parse: no expansion (and so no entity bombs).
void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  static_cast<Parser*>(ud)->fail("entity declarations are not allowed");
}
void XMLCALL onSkippedEntity(void* ud, const XML_Char* name, int) {
  static_cast<Parser*>(ud)->fail(std::string("unknown entity &") + name + ";");
}
// Returning an error makes expat fail on any external entity reference, so none is loaded.
int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  return XML_STATUS_ERROR;
}

// --- writing ---

bool xmlSafe(std::string_view s, std::string* error) {
  // A string XML 1.0 cannot carry is refused instead of written in a form readers would reject.
  if (!isValidUtf8(s)) {
    if (error) *error = "text is not valid UTF-8";
    return false;
  }
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    // Tab, LF and CR are the only C0 characters XML 1.0 allows.
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      if (error) *error = "text has a control character XML cannot carry";
      return false;
    }
  }
  // U+FFFE and U+FFFF are not XML characters either.
  if (s.find("\xEF\xBF\xBE") != std::string_view::npos || s.find("\xEF\xBF\xBF") != std::string_view::npos) {
    if (error) *error = "text has a non-character XML cannot carry";
    return false;
  }
  return true;
}

void escapeInto(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;  // a raw CR would be read back as LF
      default: out += c;
    }
  }
}

// to_chars without a precision gives the shortest text that reads back to the same double, e.g.
// 0.1 as "0.1"; NaN and infinities use words parseReal accepts.
std::string realText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

bool writeValue(std::string& out, const Value& v, int depth, std::string* error) {
  // depth counts nesting below the plist element and also sets the tab indentation of each line.
  if (static_cast<size_t>(depth) > kMaxDepth) {
    if (error) *error = "nesting too deep";
    return false;
  }
  std::string indent(static_cast<size_t>(depth), '\t');
  out += indent;
  switch (v.type()) {
    case Value::Type::Null:
      if (error) *error = "null has no property-list form";
      return false;
    case Value::Type::Bool:
      out += v.asBool() ? "<true/>\n" : "<false/>\n";
      return true;
    case Value::Type::Integer:
      out += "<integer>";
      // Unsigned values, kept only for magnitudes above INT64_MAX, print without a sign.
      out += v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
      out += "</integer>\n";
      return true;
    case Value::Type::Real:
      out += "<real>" + realText(v.asDouble()) + "</real>\n";
      return true;
    case Value::Type::String:
      if (!xmlSafe(v.string(), error)) return false;
      out += "<string>";
      escapeInto(out, v.string());
      out += "</string>\n";
      return true;
    case Value::Type::Date:
      if (!dates::inRange(v.date())) {
        if (error) *error = "date out of range";
        return false;
      }
      // Standard readers take whole seconds only and refuse the whole file otherwise.
      out += "<date>" + dates::iso8601(Date{std::floor(v.date().secondsSince1970)}) + "</date>\n";
      return true;
    case Value::Type::Data: {
      out += "<data>\n";
      std::string b64 = base64Encode(v.data());
      // Base64 is cut into 68-character lines at the element's indentation; e.g. 100 bytes give
      // 136 characters, two lines of 68.
      for (size_t i = 0; i < b64.size(); i += 68) out += indent + b64.substr(i, 68) + "\n";
      out += indent + "</data>\n";
      return true;
    }
    case Value::Type::Array:
      if (v.array().empty()) {
        out += "<array/>\n";
        return true;
      }
      out += "<array>\n";
      for (const Value& item : v.array())
        if (!writeValue(out, item, depth + 1, error)) return false;
      out += indent + "</array>\n";
      return true;
    case Value::Type::Dictionary:
      if (v.dictionary().empty()) {
        out += "<dict/>\n";
        return true;
      }
      out += "<dict>\n";
      for (const auto& [k, item] : v.dictionary()) {
        // Keys are checked like strings; a dictionary fails as soon as one key or item fails.
        if (!xmlSafe(k, error)) return false;
        out += indent + "\t<key>";
        escapeInto(out, k);
        out += "</key>\n";
        if (!writeValue(out, item, depth + 1, error)) return false;
      }
      out += indent + "</dict>\n";
      return true;
  }
  return false;
}

}  // namespace

std::optional<Value> read(std::string_view xml, std::string* error) {
  auto setError = [&](const std::string& e) {
    if (error) *error = e;
  };
  // XML_Parse takes the length as int, so larger input is refused up front.
  if (xml.size() > static_cast<size_t>(INT32_MAX)) {
    setError("document too large");
    return std::nullopt;
  }
  Parser p;
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                   XML_ParserFree);
  if (!parser) {
    setError("out of memory");
    return std::nullopt;
  }
  p.xml = parser.get();
  XML_SetUserData(p.xml, &p);
  XML_SetElementHandler(p.xml, onStart, onEnd);
  XML_SetCharacterDataHandler(p.xml, onText);
  XML_SetEntityDeclHandler(p.xml, onEntityDecl);
  XML_SetSkippedEntityHandler(p.xml, onSkippedEntity);
  XML_SetExternalEntityRefHandler(p.xml, onExternalEntity);
  // With parameter entities never parsed, an external DTD subset is not fetched.
  XML_SetParamEntityParsing(p.xml, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_Status st = XML_Parse(p.xml, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  if (st != XML_STATUS_OK || !p.error.empty()) {
    // A handler's own message comes first; expat's error text and line are used only when no
    // handler failed.
    if (p.error.empty())
      p.error = std::string(XML_ErrorString(XML_GetErrorCode(p.xml))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(p.xml));
    setError(p.error);
    return std::nullopt;
  }
  if (!p.root) {
    setError("no value in the document");
    return std::nullopt;
  }
  return std::move(p.root);
}

std::optional<Value> readFile(const std::filesystem::path& path, std::string* error, size_t maxBytes) {
  files::ReadFailure why = files::ReadFailure::None;
  auto text = files::readText(path, maxBytes, &why);
  if (!text) {
    // TooLarge gets a message naming the limit; every other failure reads as "cannot read".
    if (error)
      *error = why == files::ReadFailure::TooLarge
                   ? "too large: " + path.string() + " holds more than " + std::to_string(maxBytes) + " bytes"
                   : "cannot read " + path.string();
    return std::nullopt;
  }
  return read(*text, error);
}

std::optional<std::string> write(const Value& v, std::string* error) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  // Output is built in memory and returned only when every value was written, so a failure leaves
  // no partial document.
  if (!writeValue(out, v, 0, error)) return std::nullopt;
  out += "</plist>\n";
  return out;
}

bool writeFile(const std::filesystem::path& path, const Value& v, std::string* error) {
  auto text = write(v, error);
  if (!text) return false;
  // A value that cannot be written fails before the file is touched.
  if (!files::writeAtomically(path, *text)) {
    if (error) *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

bool isPropertyList(const Value& v) {
  std::string scratch;
  // Validity is decided by writing into a scratch string and discarding it, so the same rules as
  // write apply.
  return writeValue(scratch, v, 0, nullptr);
}

}  // namespace platform::plist
