#pragma once
// The statistics stores are saved when the application enters the background
// (a process killed there keeps them) and when it terminates.

#include <functional>
#include <string>

namespace kite {

// Calls `save` on both events until stopSavingOnExit(owner).
void saveOnBackgroundAndExit(const void* owner, std::function<void()> save);
void stopSavingOnExit(const void* owner);

// The session-only entries, never persisted.
bool isSessionTimingName(const std::string& name);
bool isSessionStatsName(const std::string& name);

}  // namespace kite
