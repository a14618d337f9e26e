#pragma once
// Every bound the page host puts on a shown page, in one place. Past one, the
// page's request is refused and one log line says which bound.

#include <cstddef>

namespace webhost {

// Commands a page may have waiting for their answer at once (a page that
// sends commands faster than they finish, or ones that never finish).
inline constexpr size_t kMaxPendingCommands = 100;

}  // namespace webhost
