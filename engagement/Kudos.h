#pragma once
// The engagement SDK's facade: the game gives it a delegate and an application
// id, reports named player actions and asks for activities to be shown or
// dismissed. All work goes to the session worker (KDSession); its callbacks come
// back here and reach the delegate on the main run loop.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDActivity.h"
#include "engagement/KDSession.h"
#include "engagement/KudosDelegate.h"

class Config;

// Activity types.
enum : int32_t { KDActivityTypeAchievement = 1, KDActivityTypePortal = 2, KDActivityTypeIntro = 3, KDActivityTypeClaim = 4 };

class Kudos : public KDSessionDelegate, public KudosClassDelegate {
 public:
  static constexpr const char* kErrorDomain = "com.kudosrewards.sdk.ErrorDomain";

  // The one facade, made on first use; null on an unsupported platform.
  static Kudos* sharedInstance();
  // Makes the one facade with `make` on first use; later calls answer that
  // same facade whatever they would make.
  static Kudos* sharedInstanceOfClass(const std::function<Kudos*()>& make);
  // System 4.0 or later (versions compare part by part: "10.0" is later).
  static bool isSupportedPlatform();
  static std::string sdkVersion() { return "1.3.8"; }

  // Not retained.
  void setDelegate(KudosDelegate* d);
  KudosDelegate* delegate() const;
  // Receives the SDK's class-level messages; the facade itself by default. Not retained.
  void setDeprecatedDelegate(KudosClassDelegate* d);
  KudosClassDelegate* deprecatedDelegate() const;

  // 40 lower-case hexadecimal digits start the session; anything else is
  // reported to the delegate as error 102.
  void startSessionWithAppID(const std::string& appId);
  // Nothing for a missing name.
  void logAction(const std::optional<std::string>& name);
  void presentActivity(int32_t type);
  // Asks the delegate where to present (on the calling thread), then hands
  // the request to the session.
  void presentActivityWithData(int32_t type, const std::optional<platform::Value>& data);
  void dismissActivity();
  bool isActivityAvailable(int32_t type) const;
  // The activity being shown, or null.
  std::shared_ptr<KDActivity> currentActivity();
  // The player as last reported by the service, or null before any reply.
  std::shared_ptr<KDUser> user() const;

  std::optional<std::pair<double, double>> locationCoordinate() const;
  void setLocationCoordinate(double latitude, double longitude);
  std::string serverURL() const;
  void setServerURL(const std::string& url);
  void logErrorMessageException(const std::optional<std::string>& name, const std::optional<std::string>& message,
                                const std::optional<std::string>& exception);
  void setMetaDataForKey(const platform::Value& value, const std::string& key);

  int32_t sessionState() const;
  int32_t activityAutoDismissStyle() const;
  void setActivityAutoDismissStyle(int32_t style);
  int32_t logLevel() const;
  void setLogLevel(int32_t level);

  // --- The older class-level interface: one-line forwards ---------------------
  static void updateLocationLatitudeLongitude(float latitude, float longitude);
  // +[Kudos logError:message:exception:] and +[Kudos setMetaData:forKey:].
  static void classLogErrorMessageException(const std::optional<std::string>& name,
                                            const std::optional<std::string>& message,
                                            const std::optional<std::string>& exception);
  static void classSetMetaDataForKey(const platform::Value& value, const std::string& key);
  static void sessionEvent(const std::string& name);
  static void dismissInteractable();
  static void summonPortal();
  static void introduceMPoints();
  static void insertInteractable();
  static void insertInteractableWithEventName(const std::string& name);
  // The argument is not used.
  static void insertInteractable(const platform::Value& unused);
  static bool interactableIsShowing();
  static void initWithApplicationId(const std::string& appId);
  // +[Kudos setDelegate:] and +[Kudos delegate]: the facade's deprecated delegate.
  static void setClassDelegate(KudosClassDelegate* d);
  static KudosClassDelegate* classDelegate();
  // Null on an unsupported platform.
  static Config* config();
  static void deliverAward() {}

  // --- From the session worker --------------------------------------------------
  void sessionDidTransitionToState(KDSession* session, int32_t state) override;
  void sessionActivityUnavailable(KDSession* session, int32_t type) override;
  void sessionDidPresentActivity(KDSession* session, KDActivityPrivate* activity) override;
  void sessionAchievementDidBecomeAvailable(KDSession* session, std::shared_ptr<KDAchievementData> achievement) override;

  // --- Class-level messages (the facade is its own deprecated delegate) ---------
  void kudosDidFail(const platform::Error& error) override;
  void userInfoDidChange(const platform::Dictionary& player) override;
  void interactableWillShow(bool willShow) override;
  void interactableDisplayStarted() override;
  void interactableWillClose() override;
  void interactableDidClose() override;

  // Back to a fresh facade (tests).
  void resetForTesting();

 protected:
  Kudos() = default;
  // The privileged facade reports every worker state, "ending" included.
  virtual bool reportsEveryState() const { return false; }

 private:
  // Delegate calls always go through the main loop, also from the main thread.
  void onMain(std::function<void(KudosDelegate*)> call);

  mutable std::mutex mu_;
  KudosDelegate* delegate_ = nullptr;
  KudosClassDelegate* deprecatedDelegate_ = this;
  int32_t sessionState_ = 0;
  int32_t activityAutoDismissStyle_ = 0;
  int32_t logLevel_ = 0;
  std::shared_ptr<KDActivity> publicActivity_;
};

// For privileged callers: the server addresses, the session's end and its
// private notification centre, the custom achievement switch.
class KudosProtected : public Kudos {
 public:
  // The one facade, made as a KudosProtected when this is the first call.
  // Once the game has made the plain facade, this answers that same one: its
  // delegate is the one the activity layer's privileged reports go to.
  static Kudos* sharedInstance();

  std::string serverUrl() const;
  void setServerUrl(const std::string& url);
  std::string portalUrl() const;
  void setPortalUrl(const std::string& url);
  std::string adUrl() const;
  void setAdUrl(const std::string& url);
  void endSession();
  platform::NotificationCenter& notificationCenter();
  bool useCustomAchievementApi() const;
  void setUseCustomAchievementApi(bool use);
  // A null achievement is ignored.
  void notifyAchievementDismissed(const platform::Value& achievement);
  // The device id the server gave this device, when one is stored.
  std::optional<std::string> userAppId() const;
  // The number of requests waiting in the store.
  int32_t queueSize() const;

 protected:
  KudosProtected() = default;
  bool reportsEveryState() const override { return true; }
};

// The SDK's log. Short lines are written at log level 1 and above, detailed
// lines (with the function and source line) at level 3. Whatever the level
// (the server can switch it), signatures, device data and the application id
// are blanked out of every line.
void kudosLog(const std::string& line);
void kudosLogDetail(const char* function, int line, const std::string& text);
std::string kudosRedactForLog(const std::string& line);
