#pragma once
// The Linux system's proxy settings: the http_proxy, https_proxy and no_proxy
// environment variables (HTTPS_PROXY and NO_PROXY too; HTTP_PROXY is not read,
// a web server's CGI sets it from what a client sent).

#include <optional>
#include <string>

#include "platform/net/http_stream.h"

namespace platform::net {

struct ProxyEnvironment {
  std::string httpProxy, httpsProxy, noProxy;
};
// The process's settings, or the stand-in a test has set.
ProxyEnvironment proxyEnvironment();
void setProxyEnvironmentForTesting(std::optional<ProxyEnvironment> env);

struct SystemProxy {
  HttpProxySettings settings;
  // "user:password@" of the proxy's URL, percent-decoded, when both are there.
  std::optional<std::string> user, password;
};
// The proxy for an http or https URL: none for other schemes, for a host
// no_proxy names ("*", a host, ".domain" or "domain" and its subdomains, each
// with an optional ":port"), or when the variable is empty or unreadable.
// A proxy written without a scheme is an HTTP one, "socks..." a SOCKS one;
// "https://" (TLS to the proxy) is not supported. The port defaults to 1080.
std::optional<SystemProxy> proxyForURL(const std::string& url, const ProxyEnvironment& env);

}  // namespace platform::net
