/*
 * Hooks a save callback to the application's background and terminate notifications, keyed by an
 * owner token so that one call removes all of them. It also names the entries kept only for the
 * session.
 */
#include "ads/kite/core/kite_persistence.h"

#include "platform/foundation/notification_center.h"

namespace kite {

void saveOnBackgroundAndExit(const void* owner, std::function<void()> save) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Registers one observer for each notification; each holds its own copy of save.
  for (const char* name : {platform::kApplicationDidEnterBackgroundNotification,
                           platform::kApplicationWillTerminateNotification})
    center.addObserver(name, nullptr, [save](const platform::Notification&) { save(); }, owner);
}

// Removes every observation registered under this owner token.
void stopSavingOnExit(const void* owner) { platform::NotificationCenter::defaultCenter().removeObserver(owner); }

bool isSessionTimingName(const std::string& name) { return name == "ptime"; }
bool isSessionStatsName(const std::string& name) { return name == "preqs"; }

}  // namespace kite
