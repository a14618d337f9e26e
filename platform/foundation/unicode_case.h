#pragma once
// Unicode upper-case mappings of single code points (the tables behind
// platform::toUpperUnicode).

namespace platform::unicode {

// The code point's simple upper case; itself when it has none.
char32_t simpleUpper(char32_t cp);
// Where a code point's upper case is two or three code points ("\u00DF" is
// "SS"): those, ended by 0; otherwise null.
const char32_t* upperExpansion(char32_t cp);

}  // namespace platform::unicode
