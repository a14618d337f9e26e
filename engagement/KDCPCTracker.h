#pragma once
// Install attribution: clicks on ads for other applications are kept in a table
// on a named pasteboard every application with the SDK can read, and reported
// to the ad server once the advertised application is installed (seen by the
// application that can open its URL scheme, or by the advertised application
// itself when the entry's app key is its own).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDSessionBackend.h"
#include "platform/foundation/value.h"
#include "platform/runloop/threads.h"

class KDCPCTracker {
 public:
  // What the tracker needs of its session.
  struct Host {
    std::function<int32_t()> sessionState;
    std::function<std::optional<std::string>()> apiKey;
    std::function<void(const std::string& message)> logError;
  };

  static constexpr const char* kPasteboardName = "com.kudosrewards.sdk.installs";
  static constexpr const char* kPasteboardType = "com.kudosrewards.sdk.installtable";
  static constexpr double kClickLifetime = 604800;  // 7 days

  KDCPCTracker(KDSessionBackend& backend, Host host);
  ~KDCPCTracker();

  // A click from a reply's "cpc_info". The first click on an ad unit is kept.
  void trackInstallWithAppKeyWithIdWithScheme(const std::optional<std::string>& appKey,
                                              const std::optional<std::string>& transactionId,
                                              const std::optional<std::string>& scheme);
  // Reports what has been installed, on a background queue.
  void checkForInstalls();
  // Waits for the checks started so far (tests).
  void waitUntilChecked();
  std::optional<std::string> transactionIdForCurrentApp() const;

  void insertInstallInfo(const std::string& appKey, const std::string& transactionId,
                         const std::optional<std::string>& scheme, platform::Date date, bool alreadyInstalled);
  void removeInstallInfoWithAppKey(const std::string& appKey);
  void notifyServerAppSucessfullyInstalledWithAppKey(const std::string& appKey, const platform::Dictionary& info);
  void notifyServerAppAlreadyInstalledWithAppKey(const std::string& appKey, const std::string& engagementId);

  static std::string urlForScheme(const std::string& scheme);
  // The table: always a dictionary, empty when the item is missing or not one.
  static platform::Dictionary dictFromPasteboard();
  static void setDictForPasteboard(const platform::Dictionary& table);

 private:
  void sendInstall(const std::string& appKey, const std::string& id, bool countNow);
  void runCheck();

  KDSessionBackend& backend_;
  Host host_;
  platform::OperationQueue queue_;
};
