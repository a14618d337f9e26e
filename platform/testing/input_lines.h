// A fuzzer's input read as a script of steps, a line each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::testutil {

// Calls `step(line)` for each '\n'-separated line of `input`, at most `most`
// of them: a long input stays a bounded run.
template <typename Step>
void forEachInputLine(std::string_view input, int most, Step&& step) {
  size_t at = 0;
  for (int line = 0; at < input.size() && line < most; ++line) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    step(std::string(input.substr(at, end - at)));
    at = end + 1;
  }
}

// The same, each line split at its first space into a word and the rest.
template <typename Step>
void forEachInputStep(std::string_view input, int most, Step&& step) {
  forEachInputLine(input, most, [&](const std::string& text) {
    const size_t space = text.find(' ');
    step(text.substr(0, space), space == std::string::npos ? std::string() : text.substr(space + 1));
  });
}

}  // namespace platform::testutil
