#pragma once
// A command a page sends by navigating to a "kmsg" or "adkite" URL: its name
// and its parameters (strings by key; none for some commands).

#include <map>
#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"

class KiteNotification {
 public:
  using Parameters = std::map<std::string, std::string>;

  // Command URLs longer than this are not read (a page cannot make the SDK
  // parse megabytes per navigation).
  static constexpr size_t kMaxURLLength = kite::limits::kMaxCommandURLLength;

  static bool isKMSGNotificationURL(const std::string& url);
  static bool isAdKiteNotificationURL(const std::string& url);
  static bool isNotificationURL(const std::string& url);

  // The command of a command URL; nullopt for any other URL, an "adkite" URL
  // of an unknown host, a "kmsg" URL without a path, or an unreadable one.
  static std::optional<KiteNotification> notificationFromURL(const std::string& url);

  KiteNotification(std::string name, std::optional<Parameters> parameters)
      : name_(std::move(name)), parameters_(std::move(parameters)) {}

  const std::string& name() const { return name_; }
  const std::optional<Parameters>& parameters() const { return parameters_; }
  // The parameter `key`, nullopt when absent.
  std::optional<std::string> parameter(const std::string& key) const;
  std::string description() const;

 private:
  std::string name_;
  std::optional<Parameters> parameters_;
};
