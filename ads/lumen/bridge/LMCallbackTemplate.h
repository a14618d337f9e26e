#pragma once
// A page's callback template: a statement in which the handler puts its
// result where the page wrote a placeholder ("f(%d)", "g(%s)"). The page
// writes the template, so it is never handed to a formatter: only the
// placeholders of the kinds being filled are replaced, in order, as text,
// and "%%" stands for "%". A template with any other conversion, or with more
// placeholders than values, is refused.

#include <optional>
#include <string>
#include <vector>

class LMCallbackTemplate {
 public:
  struct Value {
    enum class Kind { Int, Int64, Text, Double };
    Kind kind = Kind::Text;
    long long integer = 0;
    double real = 0;
    std::string text;
  };
  // %d %i
  static Value intValue(int v) { return Value{Value::Kind::Int, v, 0, {}}; }
  // %qi %qd %lld %lli %ld %li
  static Value int64Value(long long v) { return Value{Value::Kind::Int64, v, 0, {}}; }
  // %s %@ (the text as it stands)
  static Value textValue(std::string v) { return Value{Value::Kind::Text, 0, 0, std::move(v)}; }
  // %f %g %e, with "l" and a precision of up to 17 allowed
  static Value doubleValue(double v) { return Value{Value::Kind::Double, 0, v, {}}; }

  static std::optional<std::string> fill(const std::string& tmpl, const std::vector<Value>& values);
  // The filled statement, or nothing (logged) when the template is refused.
  static std::string statement(const std::string& tmpl, const std::vector<Value>& values);
};

// Values made safe for script before they go into a statement.
namespace lmbridge {

// `text` safe inside a script's string literal (either quote): backslashes,
// quotes, line breaks and "</" escaped.
std::string escapeForScript(const std::string& text);
// `text` as a double-quoted script string.
inline std::string quotedForScript(const std::string& text) { return "\"" + escapeForScript(text) + "\""; }

}  // namespace lmbridge
