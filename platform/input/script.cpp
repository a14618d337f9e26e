/*
 * Turns script text into a list of input events sorted by frame, or reports the first error as
 * "line N: reason". Each line loses everything from '#' and is split on whitespace. Its first word
 * must be a frame number, and its second word picks the command, whose arguments must pass the
 * small checkers in the anonymous namespace. Events are gathered in file order, and a stable sort
 * by frame at the end keeps that order within a frame. loadScript reads a whole file, hands it to
 * parseScript and puts the path in front of any error.
 */
#include "platform/input/script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace platform::input {

namespace {

// parseLong already limits a frame to nine digits; this tighter bound is checked after it in
// parseScript.
constexpr long kMaxFrame = 10'000'000;  // about four days of frames
// Bounds every parsed number, tilt components included: "1e30" fails, and so does "100001".
constexpr float kMaxCoordinate = 100'000;

bool parseLong(const std::string& s, long* out) {
  // Digits only and at most nine, so there is no sign ("-1" fails), and 999999999 fits a long, so
  // strtol cannot overflow.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtol(s.c_str(), nullptr, 10);
  return true;
}

// Accepts only text that strtod consumes in full, with a finite result within ±kMaxCoordinate;
// "nan", "inf", "1e30", "2x" and range errors all return false and leave *out untouched.
bool parseFloat(const std::string& s, float* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // errno is cleared so a value left by an earlier call cannot be read as this conversion's range
  // error.
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > kMaxCoordinate) return false;
  *out = static_cast<float>(v);
  return true;
}

bool plainPngName(const std::string& name) {
  // A leading dot rules out "..", "../x.png" and hidden names, and '/' fails the character check
  // below, so the name has no path parts.
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  // The name must be longer than the suffix, so the shortest accepted name is like "a.png"; the
  // comparison is case-sensitive, so "X.PNG" fails.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
}

// A word of an app command: letters, digits and a few marks, nothing a shell or path would read.
bool plainWord(const std::string& word, const char* marks) {
  if (word.empty() || word.size() > 64) return false;
  for (char c : word) {
    // For a '\0' byte strchr would find the terminator of marks, so that byte is excluded before
    // the lookup.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c != '\0' && std::strchr(marks, c));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<Script> parseScript(const std::string& text, std::string* error) {
  // Function-local statics: the lookup tables are built once, on the first call.
  static const std::map<std::string, EventKind> touchWords = {
      {"down", EventKind::touchDown}, {"move", EventKind::touchMove},
      {"up", EventKind::touchUp},     {"cancel", EventKind::touchCancel}};
  static const std::map<std::string, EventKind> bareWords = {
      {"resign", EventKind::resignActive},       {"activate", EventKind::becomeActive},
      {"background", EventKind::enterBackground}, {"foreground", EventKind::enterForeground},
      {"memory", EventKind::memoryWarning},       {"quit", EventKind::quit}};

  Script script;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Captures lineNo by reference, so the message names the line that failed; parsing stops at the
  // first bad line.
  auto fail = [&](const std::string& why) -> std::optional<Script> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // The comment is cut before splitting, so '#' is never part of a word or of typed text.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Blank and comment-only lines still count in lineNo.
    if (w.empty()) continue;

    ScriptEvent se;
    se.line = lineNo;
    // The frame is checked before the command, so "x down 1 2" reports the frame, and a lone "5"
    // reports a missing command.
    if (!parseLong(w[0], &se.frame) || se.frame > kMaxFrame) return fail("bad frame number \"" + w[0] + "\"");
    if (w.size() < 2) return fail("missing command");
    const std::string& cmd = w[1];
    // Counts the words after the command word, leaving out the frame and the command itself.
    const size_t args = w.size() - 2;
    if (auto t = touchWords.find(cmd); t != touchWords.end()) {
      float x = 0, y = 0;
      // args is tested first, so w[2] and w[3] are read only when they exist.
      if (args != 2 || !parseFloat(w[2], &x) || !parseFloat(w[3], &y)) return fail(cmd + " takes x and y");
      se.event = InputEvent::touch(t->second, x, y);
    } else if (cmd == "tilt") {
      float x = 0, y = 0, z = 0;
      if (args != 3 || !parseFloat(w[2], &x) || !parseFloat(w[3], &y) || !parseFloat(w[4], &z)) {
        return fail("tilt takes x, y and z in g");
      }
      se.event = InputEvent::tilt(x, y, z);
    } else if (cmd == "save") {
      se.event = InputEvent::of(EventKind::saveFrame);
      if (args > 1) return fail("save takes at most a file name");
      // Without a name, file stays empty.
      if (args == 1) {
        if (!plainPngName(w[2])) return fail("save needs a plain file name ending in .png");
        se.event.file = w[2];
      }
    } else if (cmd == "type") {
      // The text keeps its inner spacing: it is what follows the command word.
      size_t at = line.find_first_not_of(" \t");
      // The positions come from the raw line, not from the split words, so inner runs of spaces
      // survive. For "3 type Mary  Anne   " the searches land on 0, 1, 2 and 6, so the text starts
      // at 7 as "Mary  Anne   ". Only the one character after "type" is skipped, so any further
      // leading spaces stay in the text.
      at = line.find_first_of(" \t", at);                  // after the frame number
      at = line.find_first_not_of(" \t", at);
      at = line.find_first_of(" \t", at);                  // after "type"
      // When nothing follows "type", at is npos and at + 1 would wrap to 0 and copy the whole
      // line, so this case is handled explicitly.
      std::string typed = at == std::string::npos ? std::string() : line.substr(at + 1);
      // Trims trailing blanks and the '\r' of CRLF lines. If the rest is all blank,
      // find_last_not_of gives npos, npos + 1 is 0, and the string empties, so the check below
      // fails.
      typed.erase(typed.find_last_not_of(" \t\r") + 1);
      if (typed.empty()) return fail("type takes the text to type");
      se.event = InputEvent::typing(typed);
    } else if (cmd == "key") {
      // Return becomes typed "\n", the same event the desktop translator makes for the Return key.
      if (args != 1 || (w[2] != "return" && w[2] != "backspace")) return fail("key takes return or backspace");
      se.event = w[2] == "return" ? InputEvent::typing("\n") : InputEvent::of(EventKind::deleteBackward);
    } else if (cmd == "app" || (cmd == "await" && args >= 1 && w[2] == "app")) {
      // "await app" names a condition of the program's own, written as a command is.
      const size_t first = cmd == "app" ? 2 : 3;
      // first is the index of the command word: 2 after "app" and 3 after "await app". At most
      // eight words may follow from there, the command plus seven arguments, so "1 app a 1 2 3 4 5
      // 6 7 8" fails with nine. The command word allows only '-' as a mark, so "." fails as a
      // command.
      if (w.size() <= first || w.size() > first + 8 || !plainWord(w[first], "-"))
        return fail(cmd + " takes a command word and its arguments");
      std::string text = w[first];
      for (size_t i = first + 1; i < w.size(); ++i) {
        if (!plainWord(w[i], "._-")) return fail(cmd + " arguments are plain words");
        // Words are rejoined with single spaces, so the spacing between them in the file is not
        // kept.
        text += " " + w[i];
      }
      se.event = InputEvent::of(cmd == "app" ? EventKind::appCommand : EventKind::awaitApp);
      se.event.text = std::move(text);
    } else if (cmd == "await") {
      // Reached only when "await" is not followed by "app", a bare "await" included.
      return fail("await takes app and a condition of the program's");
    } else if (auto b = bareWords.find(cmd); b != bareWords.end()) {
      if (args != 0) return fail(cmd + " takes no arguments");
      se.event = InputEvent::of(b->second);
    } else {
      return fail("unknown command \"" + cmd + "\"");
    }
    script.events.push_back(std::move(se));
  }
  // Stable, so events of one frame keep their file order; for example, "2 tilt" written after "12
  // up" still comes first.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  return script;
}

std::optional<Script> loadScript(const std::string& path, std::string* error) {
  // Binary mode hands the bytes over unchanged; the parser copes with a '\r' left at line ends.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot read script " + path;
    return std::nullopt;
  }
  std::ostringstream text;
  text << f.rdbuf();
  std::string why;
  auto script = parseScript(text.str(), &why);
  // The parser's "line N: ..." message gets the path in front; with a null error pointer the null
  // result is still returned.
  if (!script && error) *error = path + ": " + why;
  return script;
}

}  // namespace platform::input
