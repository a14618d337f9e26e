#pragma once
// Named notifications with a sender and a userInfo value, delivered
// synchronously on the posting thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

// The application's life-cycle notifications.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

struct Notification {
  std::string name;
  const void* sender = nullptr;
  Value userInfo;
};

class NotificationCenter {
 public:
  using Token = uint64_t;  // never 0
  using Callback = std::function<void(const Notification&)>;

  // The process's centre (created on first use, lives for the process).
  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // `name` empty = every notification; `sender` null = from any sender. `owner`
  // groups observers for removeObserver(owner) (usually the observing object).
  Token addObserver(std::string name, const void* sender, Callback callback, const void* owner = nullptr);
  void removeObserver(Token token);
  // Every observer registered with this owner.
  void removeObserver(const void* owner);
  // Only this owner's observers of `name` (any sender when `sender` is null).
  void removeObserver(const void* owner, const std::string& name, const void* sender = nullptr);

  // Calls the matching observers in the order they were added. An observer
  // removed during delivery (by itself or another) is not called afterwards;
  // one added during delivery waits for the next post.
  void post(const std::string& name, const void* sender = nullptr, Value userInfo = {});
  void post(const Notification& n);

  size_t observerCount() const;

 private:
  struct Observer {
    Token token;
    std::string name;
    const void* sender;
    const void* owner;
    Callback callback;
    bool removed = false;  // guarded by mu_
  };
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Observer>> observers_;
  Token next_ = 1;
};

}  // namespace platform
