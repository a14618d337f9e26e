#pragma once
// Where the SDK's URL connections come from: its downloads (the SDK script,
// tracking pings) and its ad fetches all take theirs from the shared factory,
// so an application can put another in its place. Main thread only.

#include <memory>

#include "platform/net/url_loader.h"

class KiteMConnectionFactory {
 public:
  virtual ~KiteMConnectionFactory() = default;
  // A connection already started; null when none can be made for the request.
  virtual std::shared_ptr<platform::net::URLConnection> connectionWithRequestDelegate(
      const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate) = 0;
  // A connection started only when asked; null when none can be made.
  virtual std::shared_ptr<platform::net::URLConnection> newConnectionWithRequestDelegateStartImmediately(
      const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate,
      bool startImmediately) = 0;
};

// The platform's connections.
class KiteMNSURLConnectionFactory : public KiteMConnectionFactory {
 public:
  static std::shared_ptr<KiteMConnectionFactory> sharedFactory();
  // Null puts the platform's factory back.
  static void setSharedFactory(std::shared_ptr<KiteMConnectionFactory> factory);

  std::shared_ptr<platform::net::URLConnection> connectionWithRequestDelegate(
      const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate) override;
  std::shared_ptr<platform::net::URLConnection> newConnectionWithRequestDelegateStartImmediately(
      const platform::net::URLRequest& request, platform::net::URLConnectionDelegate* delegate,
      bool startImmediately) override;
};
