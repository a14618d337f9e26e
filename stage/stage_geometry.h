#pragma once
// The stage measures in the platform's points, sizes and rectangles (stage
// pixels are points); the names are brought into the stage's namespace.

#include "platform/ui/geometry.h"

namespace stage {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;

}  // namespace stage
