#pragma once
// The engagement SDK's level-gated log lines. Detailed lines (level 3) begin
// with the method name and source line. Nothing secret goes through here: no
// key, no signature, no device data, no request body.

#include <cstdarg>

// Level 1 and above.
void kdLogShort(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Level 3: "%s [Line %d] " then the text.
void kdLogDetail(const char* method, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int kdLogLevel();
