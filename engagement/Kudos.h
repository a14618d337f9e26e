#pragma once
// The engagement SDK's facade: the game gives it a delegate and an application
// id, reports named player actions and asks for activities to be shown or
// dismissed. All work goes to the session worker (KDSession); its callbacks come
// back here and reach the delegate on the main run loop.

#include <cstdint>
#include <optional>
#include <string>

#include "engagement/KDSession.h"
#include "engagement/KudosDelegate.h"

// Activity types.
enum : int32_t { KDActivityTypeAchievement = 1, KDActivityTypePortal = 2, KDActivityTypeIntro = 3, KDActivityTypeClaim = 4 };

class Kudos : public KDSessionDelegate {
 public:
  static constexpr const char* kErrorDomain = "com.kudosrewards.sdk.ErrorDomain";

  // The one facade, made on first use; null on an unsupported platform.
  static Kudos* sharedInstance();
  static bool isSupportedPlatform();
  static std::string sdkVersion() { return "1.3.8"; }

  // Not retained.
  void setDelegate(KudosDelegate* d);
  KudosDelegate* delegate() const;

  // 40 lower-case hexadecimal digits start the session; anything else is
  // reported to the delegate as error 102.
  void startSessionWithAppID(const std::string& appId);
  // Nothing for a missing name.
  void logAction(const std::optional<std::string>& name);
  void presentActivity(int32_t type);
  void presentActivityWithData(int32_t type, const std::optional<platform::Value>& data);
  void dismissActivity();
  bool isActivityAvailable(int32_t type) const;

  int32_t sessionState() const;
  int32_t activityAutoDismissStyle() const;
  void setActivityAutoDismissStyle(int32_t style);
  int32_t logLevel() const;
  void setLogLevel(int32_t level);

  // Class-level messages of the SDK (the facade is its own deprecated delegate).
  void kudosDidFail(const platform::Error& error) override;

  // From the session worker.
  void sessionDidTransitionToState(KDSession* session, int32_t state) override;
  void sessionActivityUnavailable(KDSession* session, int32_t type) override;
  void sessionDidPresentActivity(KDSession* session, KDActivityPrivate* activity) override;

  // Back to a fresh facade (tests).
  void resetForTesting();

 protected:
  Kudos() = default;

 private:
  mutable std::mutex mu_;
  KudosDelegate* delegate_ = nullptr;
  int32_t sessionState_ = 0;
  int32_t activityAutoDismissStyle_ = 0;
  int32_t logLevel_ = 0;
};

// A line of the SDK's log, written while the facade's log level is above 0.
void kudosLog(const std::string& line);
