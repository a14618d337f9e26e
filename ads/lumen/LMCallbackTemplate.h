#pragma once
// The page's callback templates: a statement with one placeholder ("%s" for
// text, "%d" for a number) that a command's answer fills. The template comes
// from the page, so it is never used as a format: only its first placeholder
// is replaced, as text.

#include <optional>
#include <string>

namespace lmbridge {

// `callbackTemplate` with its first "%s" or "%d" replaced by `value`; the
// template unchanged when it has neither.
std::string fillCallback(const std::string& callbackTemplate, const std::string& value);
// `text` safe inside a script's string literal (either quote): backslashes,
// quotes, line breaks and "</" escaped.
std::string escapeForScript(const std::string& text);
// `text` as a double-quoted script string.
inline std::string quotedForScript(const std::string& text) { return "\"" + escapeForScript(text) + "\""; }

}  // namespace lmbridge
