#pragma once
// What a page's scripts read off a laid-out element: its box in page
// coordinates, and its computed style as a browser's getComputedStyle words it.

#include <optional>
#include <string>

#include "platform/web/web_view.h"

namespace litehtml {
class element;
}

namespace platform::web {

ElementBox laidOutBox(const litehtml::element& el);
// `property` in lower case; nothing for a property the layout does not know.
std::optional<std::string> computedStyleValue(litehtml::element& el, const std::string& property);

}  // namespace platform::web
