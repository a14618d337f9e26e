#pragma once
// Two outputs: the program's own plain lines on standard output (exactly as
// the game and engine print them) and diagnostics on standard error.

#include <cstdarg>
#include <string>

namespace platform {

// A plain line to standard output, flushed; `line` gets a newline appended.
void logOut(const std::string& line);
// printf-style, to standard output, no newline added (the engine's own printf lines).
void printOut(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A diagnostic line to standard error as it stands, with no tag (the system
// log of libraries that word their own lines); a newline is appended.
void logLine(const std::string& line);
// A diagnostic to standard error: "[tag] message".
void logDiag(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace platform
