#pragma once
// HTTP authentication for clients that answer challenges themselves: the
// challenges of a 401 or 407 (RFC 7235), and the credentials of the Basic
// (RFC 7617) and Digest (RFC 7616, MD5 and SHA-256, qop "auth") schemes.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_stream.h"

namespace platform::net {

struct AuthChallenge {
  std::string scheme;                         // as sent ("Basic", "digest"...)
  std::map<std::string, std::string> params;  // names lower-cased, quotes removed
  std::optional<std::string> token68;         // a scheme followed by a bare token
};
// Every challenge of WWW-Authenticate or Proxy-Authenticate values; what
// breaks the grammar ends the reading.
std::vector<AuthChallenge> parseChallenges(const std::string& headerValue);

// Why an authentication object became invalid.
enum class AuthFailure { None, BadUserName, BadPassword, Unsupported };

class HttpAuthentication {
 public:
  // From a 401 (WWW-Authenticate) or 407 (Proxy-Authenticate) answer: the
  // strongest scheme offered that is supported (Digest, NTLM, then Basic),
  // or nothing.
  static std::shared_ptr<HttpAuthentication> fromResponse(const HttpResponseHead& head);

  std::string method() const { return scheme_; }  // "Basic", "Digest" or "NTLM"
  std::optional<std::string> realm() const;
  bool requiresUserNameAndPassword() const { return true; }
  bool requiresAccountDomain() const { return scheme_ == "NTLM"; }
  bool forProxy() const { return proxy_; }

  // A later challenge for the same request: credentials sent with this object
  // were refused (BadPassword), unless a Digest server only says its nonce
  // went stale (the object takes the new nonce and stays valid).
  void challengedAgain(const HttpResponseHead& head);
  bool isValid() const { return failure_ == AuthFailure::None; }
  AuthFailure failure() const { return failure_; }

  // The header value ("Authorization" or "Proxy-Authorization") carrying the
  // credentials for one request; nothing when they cannot be applied. NTLM
  // answers an empty value: the credentials go to the transport
  // (HttpReadStream::setNTLMCredentials), which runs the handshake.
  std::optional<std::string> credentialsHeader(const std::string& method, const std::string& url,
                                               const std::string& user, const std::string& password);
  // "Authorization" or "Proxy-Authorization".
  std::string headerName() const { return proxy_ ? "Proxy-Authorization" : "Authorization"; }
  // Whether credentials were ever applied with this object.
  bool applied() const { return applied_; }

 private:
  std::string scheme_;
  AuthChallenge challenge_;
  bool proxy_ = false;
  bool applied_ = false;
  AuthFailure failure_ = AuthFailure::None;
  unsigned nonceCount_ = 0;
};

// "Basic " + Base64 of "user:password" (UTF-8).
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace platform::net
