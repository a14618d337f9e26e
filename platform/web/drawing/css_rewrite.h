#pragma once
// Style sheets and style attributes put into the forms the layout engine
// reads as a browser would: hsl() colours as rgb(), invalid colours dropped
// (not drawn black), the font shorthand spelled out, linear gradients as
// pictures the painter draws (a "bwl-gradient:" URL).

#include <string>
#include <string_view>

namespace platform::web {

inline constexpr const char* kGradientScheme = "bwl-gradient:";

// A whole style sheet (rules, @media blocks).
std::string rewriteStyleSheet(std::string_view css);
// The declarations of one rule or style attribute.
std::string rewriteDeclarations(std::string_view declarations);
// The CSS colour `text` (a name, #hex, rgb(), rgba(), hsl(), hsla(),
// transparent) as r g b a (0-255); false when it is none.
bool parseCssColor(std::string_view text, int rgba[4]);

}  // namespace platform::web
