// Answering 401 and 407 challenges: where credentials come from (the URL, the
// request, the session store, the delegate), applying them, and giving up;
// and finding the proxy, from the request or a proxy auto-configuration
// script. Credentials are never logged.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPRequestImpl.h"
#include "http/GH_HTTPResponseParsing.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/text_encoding.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_auth.h"
#include "platform/net/credential_store.h"
#include "platform/net/system_proxy.h"
#include "platform/net/url.h"
#include "platform/net/http_stream.h"
#include "platform/net/url.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/proxy_auto_config.h"

using gh_http::classState;
using SessionCredentials = gh_http::ClassState::SessionCredentials;

namespace {

// These keys name the parts of a credentials dictionary everywhere in this code: session entries,
// values read from the credential store, and what findCredentials returns. kDomain is set only
// when the authentication object requires an account domain.
constexpr const char* kUser = "Username";
constexpr const char* kPassword = "Password";
constexpr const char* kDomain = "Domain";

// Builds the two-key dictionary that sameCredentials and asCredential read back. Any other key a
// caller wants, such as kDomain, is set afterwards.
platform::Dictionary credentialsOf(const std::string& user, const std::string& password) {
  platform::Dictionary d;
  d.set(kUser, user);
  d.set(kPassword, password);
  return d;
}

// Only the user name and password are compared, as strings. A domain or any other key is ignored,
// so two dictionaries that differ only in domain count as the same.
bool sameCredentials(const platform::Dictionary& a, const platform::Dictionary& b) {
  return a.get(kUser).asString() == b.get(kUser).asString() && a.get(kPassword).asString() == b.get(kPassword).asString();
}

// Erases the first entry with the same user name and password, whatever its URL, host or realm,
// and stops there. With duplicates, one call removes one entry.
void removeFromStore(std::vector<SessionCredentials>& store, const platform::Dictionary& credentials) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  for (auto it = store.begin(); it != store.end(); ++it)
    if (sameCredentials(it->credentials, credentials)) {
      store.erase(it);
      return;
    }
}

// Replaces rather than adds. An entry with the same credentials, URL and host is erased before the
// new one is appended. Storing the same account for the same URL twice therefore leaves one entry,
// now at the end.
void addToStore(std::vector<SessionCredentials>& store, SessionCredentials entry) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  for (auto it = store.begin(); it != store.end(); ++it)
    if (sameCredentials(it->credentials, entry.credentials) && it->url == entry.url && it->host == entry.host) {
      store.erase(it);
      break;
    }
  store.push_back(std::move(entry));
}

// "user:password@" of a URL, percent-decoded; nothing when either is missing.
std::optional<std::pair<std::string, std::string>> userInfoOf(const std::string& url) {
  const auto parts = platform::net::parseURL(url);
  if (!parts || parts->user.empty()) return std::nullopt;
  const std::string& info = parts->user;
  const size_t colon = info.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // The split is at the first colon, so a password may itself contain colons. ":pw" gives an empty
  // user with "pw" as the password.
  const std::string user = info.substr(0, colon), pass = info.substr(colon + 1);
  return std::make_pair(platform::percentDecode(user).value_or(user), platform::percentDecode(pass).value_or(pass));
}

}  // namespace

// The fields of one side (server or proxy) of authentication.
struct GH_HTTPRequest::AuthSide {
  // Each field is a reference into the request's own members. Writing through an AuthSide, as
  // attemptToApplyCredentialsAndResume does with authentication, realm and credentials, changes
  // the request itself. An AuthSide must not outlive its request.
  std::shared_ptr<platform::net::HttpAuthentication>& authentication;
  std::optional<std::string>& realm;
  std::optional<platform::Dictionary>& credentials;
  int& retryCount;
  // The class-wide session list for this side, shared by every request.
  std::vector<SessionCredentials>& store;
  // The text of the error reported when applying this side's credentials fails.
  const char* applyFailure;
};

// Chooses the proxy or server members by flag. The store reference points into classState, which
// lasts for the process.
GH_HTTPRequest::AuthSide GH_HTTPRequest::side(bool proxy) {
  auto& s = classState();
  if (proxy)
    return {_proxyAuthentication, _proxyAuthenticationRealm, _proxyCredentials, _proxyAuthenticationRetryCount,
            s.sessionProxyCredentials, "Failed to apply proxy credentials to request"};
  return {_requestAuthentication, _authenticationRealm, _requestCredentials, _authenticationRetryCount,
          s.sessionCredentials, "Failed to apply credentials to request"};
}

void GH_HTTPRequest::addBasicAuthenticationHeaderWithUsernameAndPassword(const std::string& user,
                                                                       const std::string& password) {
  // Besides the header, the scheme is recorded as "Basic". storeAcceptedBasicCredentials checks
  // that scheme before keeping the pair for the session.
  addRequestHeaderValue("Authorization", platform::net::basicAuthorization(user, password));
  setAuthenticationScheme("Basic");
}

// The session entry for this request: an exact URL match first, else one for
// the same scheme, host and port; entries for another realm or for other
// credentials than the request's own are passed over.
static std::optional<SessionCredentials> findSessionEntry(GH_HTTPRequest* r, bool proxy,
                                                          const std::optional<std::string>& realm) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  // Proxy entries match on host and port alone. The first match is returned, with no look at realm
  // or at the request's own credentials.
  if (proxy) {
    for (const auto& e : s.sessionProxyCredentials)
      if (e.host == r->proxyHost().value_or("") && e.port == r->proxyPort()) return e;
    return std::nullopt;
  }
  const std::string url = r->url().value_or("");
  const GH_URLOrigin origin = GH_originOf(url);
  const auto user = r->username();
  const auto pass = r->password();
  std::optional<SessionCredentials> close;
  for (const auto& e : s.sessionCredentials) {
    const bool exact = e.url == url;
    if (!exact && (close || !(GH_originOf(e.url) == origin))) continue;
    // A request that knows its realm takes only an entry kept for that realm.
    if (realm && e.realm != realm) continue;
    // When the request carries its own user and password, only an entry holding those same values
    // qualifies.
    if (user && pass && (e.credentials.get(kUser).asString() != *user || e.credentials.get(kPassword).asString() != *pass))
      continue;
    if (exact) return e;
    close = e;
  }
  return close;
}

void GH_HTTPRequest::applyAuthorizationHeader() {
  // Nothing is sent ahead of a challenge unless the request is set to present credentials first.
  if (!shouldPresentCredentialsBeforeChallenge()) return;
  // After a redirect to another origin the credentials stay home.
  if (_redirectCount > 0 && _originalURL && _url && !(GH_originOf(*_originalURL) == GH_originOf(*_url))) return;
  auto headers = requestHeaders();
  // An Authorization header the caller already set is left alone, and the session store is not
  // consulted for it. The proxy header below is still considered.
  if (!(headers && GH_headerValue(*headers, "Authorization"))) {
    const auto user = username();
    const auto pass = password();
    // The request's own pair is sent up front only under the Basic scheme. Otherwise a session
    // entry is looked for.
    if (user && pass && authenticationScheme() == std::optional<std::string>("Basic")) {
      addBasicAuthenticationHeaderWithUsernameAndPassword(*user, *pass);
    } else if (useSessionPersistence()) {
      if (auto entry = findSessionEntry(this, false, std::nullopt)) {
        const std::string u = entry->credentials.get(kUser).asString();
        const std::string p = entry->credentials.get(kPassword).asString();
        // An entry with an authentication object from an earlier challenge reuses that object to
        // compute the header for this method and URL. If it cannot, the entry is dropped so later
        // requests stop trying it.
        if (entry->authentication) {
          auto value = entry->authentication->credentialsHeader(requestMethod(), _url.value_or(""), u, p);
          if (value) {
            addRequestHeaderValue("Authorization", *value);
            setAuthenticationScheme(entry->scheme);
          } else {
            removeFromStore(classState().sessionCredentials, entry->credentials);
          }
        } else {
          // Entries without an authentication object are the ones storeAcceptedBasicCredentials
          // keeps, with scheme "Basic", so a Basic header is rebuilt from them.
          addBasicAuthenticationHeaderWithUsernameAndPassword(u, p);
        }
      }
    }
  }
  // A proxy header is sent only from an entry that kept its authentication object. An entry whose
  // header cannot be computed is removed.
  if (useSessionPersistence() && proxyHost()) {
    if (auto entry = findSessionEntry(this, true, std::nullopt); entry && entry->authentication) {
      auto value = entry->authentication->credentialsHeader(requestMethod(), _url.value_or(""),
                                                            entry->credentials.get(kUser).asString(),
                                                            entry->credentials.get(kPassword).asString());
      if (value)
        addRequestHeaderValue("Proxy-Authorization", *value);
      else
        removeFromStore(classState().sessionProxyCredentials, entry->credentials);
    }
  }
}

void GH_HTTPRequest::storeAcceptedBasicCredentials() {
  // Basic credentials sent before any challenge and not refused.
  if (_authenticationNeeded != 0 || _requestAuthentication || !useSessionPersistence()) return;
  const auto user = username();
  const auto pass = password();
  if (authenticationScheme() != std::optional<std::string>("Basic") || !user || !pass) return;
  SessionCredentials entry;
  entry.credentials = credentialsOf(*user, *pass);
  entry.url = _url.value_or("");
  entry.scheme = "Basic";
  addToStore(classState().sessionCredentials, std::move(entry));
}

// Sources are tried in order, and a source counts only when it has both halves. For a proxy: the
// main request's proxy pair, then this request's own, then, for an NTLM proxy, the server account.
// For a server: the URL's user info, then the main request's pair, then this request's own. The
// saved store comes last.
std::optional<platform::Dictionary> GH_HTTPRequest::findCredentials(bool proxy) {
  std::optional<std::string> user, pass;
  auto main = mainRequest();
  if (proxy) {
    if (main && main->proxyUsername() && main->proxyPassword()) {
      user = main->proxyUsername();
      pass = main->proxyPassword();
    } else if (proxyUsername() && proxyPassword()) {
      user = proxyUsername();
      pass = proxyPassword();
    } else if (_proxyAuthentication && _proxyAuthentication->method() == "NTLM" && username() && password()) {
      // An NTLM proxy (a company's) commonly takes the account the server does.
      user = username();
      pass = password();
    }
  } else if (auto info = userInfoOf(_url.value_or(""))) {
    user = info->first;
    pass = info->second;
  } else if (main && main->username() && main->password()) {
    user = main->username();
    pass = main->password();
  } else if (username() && password()) {
    user = username();
    pass = password();
  }
  // Then what was kept between runs: the server's only when asked to, the
  // proxy's always.
  if (!user || !pass) {
    // The request URL supplies host, port and scheme for a server lookup. For a proxy lookup only
    // its scheme is passed, and savedCredentialsForProxyPortProtocolRealm ignores it.
    const auto parts = platform::net::splitURL(_url.value_or(""));
    std::optional<platform::Dictionary> saved;
    if (proxy && proxyHost())
      saved = savedCredentialsForProxyPortProtocolRealm(*proxyHost(), proxyPort(), parts ? parts->scheme : "",
                                                        _proxyAuthenticationRealm);
    else if (!proxy && parts && useKeychainPersistence())
      saved = savedCredentialsForHostPortProtocolRealm(parts->host, parts->port, parts->scheme, _authenticationRealm);
    // A saved credential fills both halves. asDictionary gives only user and password, so no
    // domain comes from the store.
    if (saved) {
      user = saved->get(kUser).asString();
      pass = saved->get(kPassword).asString();
    }
  }
  if (!user || !pass) return std::nullopt;
  platform::Dictionary found = credentialsOf(*user, *pass);
  // NTLM's account domain: given, else written before a backslash in the user name.
  if (AuthSide s = side(proxy); s.authentication && s.authentication->requiresAccountDomain()) {
    std::string domainName = proxy ? proxyDomain().value_or("") : domain().value_or("");
    if (domainName.empty()) {
      const size_t slash = user->find('\\');
      if (slash != std::string::npos && user->find('\\', slash + 1) == std::string::npos) {
        domainName = user->substr(0, slash);
        found.set(kUser, user->substr(slash + 1));
      } else if (proxy) {
        domainName = domain().value_or("");
      }
    }
    found.set(kDomain, domainName);
  }
  return found;
}

// --- Credentials kept between runs ---------------------------------------------------

namespace {

// Host and protocol are lowered, so "Example.COM"/"HTTPS" and "example.com"/"https" reach the same
// stored credential. The final flag is false here and true in proxySpace, so server and proxy
// spaces for one host and port differ.
platform::net::ProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol,
                                           const std::optional<std::string>& realm) {
  return {platform::toLowerAscii(host), port, platform::toLowerAscii(protocol), realm, false};
}

// Proxy spaces carry no protocol, so one saved proxy credential serves every scheme.
platform::net::ProtectionSpace proxySpace(const std::string& host, int port, const std::optional<std::string>& realm) {
  return {platform::toLowerAscii(host), port, "", realm, true};
}

// No credential gives no dictionary. A found one becomes the two-key form; asCredential likewise
// drops kDomain.
std::optional<platform::Dictionary> asDictionary(const std::optional<platform::net::Credential>& c) {
  if (!c) return std::nullopt;
  return credentialsOf(c->user, c->password);
}

platform::net::Credential asCredential(const platform::Dictionary& d) {
  return {d.get(kUser).asString(), d.get(kPassword).asString()};
}

}  // namespace

bool GH_HTTPRequest::saveCredentialsForHostPortProtocolRealm(const platform::Dictionary& credentials,
                                                             const std::string& host, int port,
                                                             const std::string& protocol,
                                                             const std::optional<std::string>& realm) {
  // Returns the credential store's own success flag. Realm is empty for schemes that require an
  // account domain, because attemptToApplyCredentialsAndResume clears it for them.
  return platform::net::CredentialStore::setDefaultCredential(asCredential(credentials),
                                                               serverSpace(host, port, protocol, realm));
}

bool GH_HTTPRequest::saveCredentialsForProxyPortRealm(const platform::Dictionary& credentials, const std::string& host,
                                                      int port, const std::optional<std::string>& realm) {
  return platform::net::CredentialStore::setDefaultCredential(asCredential(credentials), proxySpace(host, port, realm));
}

std::optional<platform::Dictionary> GH_HTTPRequest::savedCredentialsForHostPortProtocolRealm(
    const std::string& host, int port, const std::string& protocol, const std::optional<std::string>& realm) {
  return asDictionary(platform::net::CredentialStore::defaultCredential(serverSpace(host, port, protocol, realm)));
}

std::optional<platform::Dictionary> GH_HTTPRequest::savedCredentialsForProxyPortProtocolRealm(
    const std::string& host, int port, const std::string&, const std::optional<std::string>& realm) {
  return asDictionary(platform::net::CredentialStore::defaultCredential(proxySpace(host, port, realm)));
}

bool GH_HTTPRequest::removeCredentialsForHostPortProtocolRealm(const std::string& host, int port,
                                                               const std::string& protocol,
                                                               const std::optional<std::string>& realm) {
  return platform::net::CredentialStore::removeCredential(serverSpace(host, port, protocol, realm));
}

bool GH_HTTPRequest::removeCredentialsForProxyPortRealm(const std::string& host, int port,
                                                        const std::optional<std::string>& realm) {
  return platform::net::CredentialStore::removeCredential(proxySpace(host, port, realm));
}

// The retry count rises on every call, even when applying then fails.
// attemptToApplyCredentialsAndResume relies on this for its two-attempt NTLM cap. The header is
// computed before anything is stored, and credentials it cannot be built from are dropped from the
// session list.
bool GH_HTTPRequest::applyCredentials(bool proxy, const platform::Dictionary& credentials) {
  AuthSide s = side(proxy);
  s.retryCount++;
  if (!s.authentication) return false;
  auto value = s.authentication->credentialsHeader(requestMethod(), _url.value_or(""),
                                                   credentials.get(kUser).asString(),
                                                   credentials.get(kPassword).asString());
  if (!value) {
    removeFromStore(s.store, credentials);
    return false;
  }
  if (s.authentication->method() == "NTLM") {
    const std::string domainName = credentials.get(kDomain).asString();
    const std::string user = credentials.get(kUser).asString();
    (proxy ? _proxyNTLMCredentials : _ntlmCredentials) =
        std::make_pair(domainName.empty() ? user : domainName + "\\" + user, credentials.get(kPassword).asString());
  } else {
    addRequestHeaderValue(s.authentication->headerName(), *value);
  }
  // Saving between runs needs a known proxy host on the proxy side. On the server side it uses the
  // URL's host, port and scheme with the side's realm; a URL that does not split saves nothing.
  if (useKeychainPersistence()) {
    if (proxy && proxyHost()) {
      saveCredentialsForProxyPortRealm(credentials, *proxyHost(), proxyPort(), s.realm);
    } else if (!proxy) {
      if (auto parts = platform::net::splitURL(_url.value_or("")))
        saveCredentialsForHostPortProtocolRealm(credentials, parts->host, parts->port, parts->scheme, s.realm);
    }
  }
  // Proxy entries are keyed by host and port without realm; server entries by URL and realm. Both
  // keep the authentication object so applyAuthorizationHeader can reuse it ahead of the next
  // challenge.
  if (useSessionPersistence()) {
    SessionCredentials entry;
    entry.credentials = credentials;
    entry.authentication = s.authentication;
    entry.scheme = s.authentication->method();
    if (proxy) {
      entry.host = proxyHost().value_or("");
      entry.port = proxyPort();
    } else {
      entry.url = _url.value_or("");
      entry.realm = s.realm;
    }
    addToStore(s.store, std::move(entry));
  }
  // Kept on the side, so a repeated challenge resends these first. If the authentication turns
  // invalid, they are removed from the session list.
  s.credentials = credentials;
  return true;
}

// The side's current realm narrows the server lookup, so after a challenge only entries for that
// realm, or any realm when it is empty, apply.
bool GH_HTTPRequest::applySessionCredentials(bool proxy) {
  if (!useSessionPersistence()) return false;
  AuthSide s = side(proxy);
  auto entry = findSessionEntry(this, proxy, s.realm);
  return entry && applyCredentials(proxy, entry->credentials);
}

bool GH_HTTPRequest::willAskDelegateForCredentials(bool proxy) {
  // A synchronous request never waits on a listener. Returning false sends the caller on to a
  // dialog or to failure.
  if (_synchronous) return false;
  // The delegate is asked, or the queue when there is no delegate.
  auto* d = delegate();
  // The queue is consulted only when there is no delegate. A block alone also counts as a
  // listener.
  auto q = d ? nullptr : queue();
  const bool answers = d ? (proxy ? d->answersProxyAuthenticationNeeded() : d->answersAuthenticationNeeded())
                         : q && (proxy ? q->answersProxyAuthenticationNeeded() : q->answersAuthenticationNeeded());
  Block block = proxy ? proxyAuthenticationNeededBlock() : authenticationNeededBlock();
  if (!answers && !block) return false;
  // While the delegate thinks, the request neither times out nor counts as complete.
  _awaitingCredentials = true;
  _complete = false;
  if (_statusTimer) {
    _statusTimer->invalidate();
    _statusTimer.reset();
  }
  // The posted task holds a strong reference, so the request lives at least until the listener has
  // been called.
  auto self = shared_from_this();
  const bool toQueue = q != nullptr;
  // Posted to the request's run loop, so the listener is not called from inside this call.
  _runLoop->post([self, proxy, answers, block, toQueue] {
    // Read again now: a listener cleared meanwhile is not called.
    auto* delegate = self->delegate();
    auto queue = self->queue();
    // Whether the delegate or the queue answers was fixed when asking. If that listener is gone by
    // now, the block runs instead when there is one.
    if (answers && !toQueue && delegate) {
      if (proxy)
        delegate->proxyAuthenticationNeededForRequest(self.get());
      else
        delegate->authenticationNeededForRequest(self.get());
    } else if (answers && toQueue && queue) {
      if (proxy)
        queue->proxyAuthenticationNeededForRequest(self.get());
      else
        queue->authenticationNeededForRequest(self.get());
    } else if (block) {
      block();
    }
  });
  return true;
}

// The work is posted to the current run loop; with no loop, nothing happens. Under _cancelledLock
// the retry is ignored unless the request is waiting and not cancelled, so a second call after the
// first has run does nothing. _authenticationNeeded equal to 2 marks a proxy challenge.
void GH_HTTPRequest::retryUsingSuppliedCredentials() {
  auto self = shared_from_this();
  auto loop = currentRunLoop();
  if (!loop) return;
  loop->post([self] {
    std::lock_guard<platform::CallOutMutex> lock(self->_cancelledLock);
    if (!self->_awaitingCredentials || self->_cancelled) return;
    self->_awaitingCredentials = false;
    const bool proxy = self->_authenticationNeeded == 2;
    // A delegate that gave the request another URL let go of the challenge
    // with the old one: the request starts over for the new one.
    if (self->_urlChangedWhileAsking) {
      self->_urlChangedWhileAsking = false;
      self->_authenticationNeeded = 0;
      self->_challengeHead.reset();
      // What was built for the old URL (its credentials, its cookies) is built afresh.
      if (auto headers = self->requestHeaders()) {
        headers->remove("Authorization");
        headers->remove("Cookie");
        self->setRequestHeaders(*headers);
      }
      self->_haveBuiltRequestHeaders = false;
      self->_complete = false;
      self->mainOnThread();
      return;
    }
    // Otherwise _complete, cleared by willAskDelegateForCredentials, is set again before the
    // supplied credentials are tried.
    self->_complete = true;
    self->attemptToApplyCredentialsAndResume(proxy);
  });
}

void GH_HTTPRequest::cancelAuthentication() {
  auto self = shared_from_this();
  auto loop = currentRunLoop();
  if (!loop) return;
  // Only a request still waiting for credentials is failed. A late or repeated call does nothing.
  loop->post([self] {
    std::lock_guard<platform::CallOutMutex> lock(self->_cancelledLock);
    if (!self->_awaitingCredentials) return;
    self->_awaitingCredentials = false;
    self->failAuthentication();
  });
}

void GH_HTTPRequest::failAuthentication() {
  // _complete is cleared before failWithError reports the authentication error.
  _complete = false;
  failWithError(GH_makeError(GH_AuthenticationErrorType, "Authentication needed"));
}

void GH_HTTPRequest::attemptToApplyCredentialsAndResume(bool proxy) {
  // A request that has already failed or been cancelled ignores the challenge.
  if (_error || _cancelled) return;
  AuthSide s = side(proxy);
  auto& store = classState();
  auto fail = [&](long code, const char* text) {
    _complete = false;
    failWithError(GH_makeError(code, text));
  };
  // The first challenge on this side builds the authentication object from the challenge's
  // response head and records its scheme. With no head, or a head it cannot read, the load is
  // cancelled and an internal error reported.
  if (!s.authentication) {
    if (_challengeHead) s.authentication = platform::net::HttpAuthentication::fromResponse(*_challengeHead);
    if (!s.authentication) {
      cancelLoad();
      fail(GH_InternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers");
      return;
    }
    if (proxy)
      _proxyAuthenticationScheme = s.authentication->method();
    else
      setAuthenticationScheme(s.authentication->method());
  } else if (_challengeHead) {
    // An object kept from before is fed the new challenge instead of being rebuilt.
    s.authentication->challengedAgain(*_challengeHead);
  }
  // Schemes that require an account domain keep no realm, so saving and session lookup for them
  // ignore realm.
  s.realm = s.authentication->requiresAccountDomain() ? std::nullopt : s.authentication->realm();

  // An invalid authentication means the last credentials were refused. They are removed from the
  // session list, and the session is searched again for working ones another request may have
  // stored. Failing that, a listener or dialog is asked, and only then does the request fail. All
  // of this runs under delegateAuthenticationLock.
  if (!s.authentication->isValid()) {
    s.authentication.reset();
    {
      std::lock_guard<std::recursive_mutex> lock(store.delegateAuthenticationLock);
      if (s.credentials) {
        removeFromStore(s.store, *s.credentials);
        s.credentials.reset();
      }
      if (_error || _cancelled) return;
      // Another request may have stored working credentials meanwhile.
      if (_challengeHead) s.authentication = platform::net::HttpAuthentication::fromResponse(*_challengeHead);
      if (s.authentication && applySessionCredentials(proxy)) {
        cancelLoad();
        startRequest();
        return;
      }
      s.authentication.reset();
      if (willAskDelegateForCredentials(proxy) || (proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog()))
        return;
    }
    cancelLoad();
    fail(GH_AuthenticationErrorType, "Authentication needed");
    return;
  }

  // The challenge's own response body is not delivered; the request is restarted or failed below.
  cancelLoad();  // the challenge's own answer is dropped

  if (s.credentials) {
    // The handshake has been run twice with these: they will not do.
    if (s.authentication->method() == "NTLM" && s.retryCount >= 2) {
      fail(GH_AuthenticationErrorType, "Authentication needed");
      return;
    }
    if (applyCredentials(proxy, *s.credentials)) {
      startRequest();
    } else {
      fail(GH_InternalErrorWhileApplyingCredentialsType, s.applyFailure);
    }
    return;
  }

  // A scheme that takes no user name or password cannot be helped by asking, so the request fails.
  if (!s.authentication->requiresUserNameAndPassword()) {
    // Nothing to supply, and nothing will change: fail rather than hang.
    fail(GH_AuthenticationErrorType, "Authentication needed");
    return;
  }
  // The lock is held while session lookup, finding and applying run, so concurrent requests decide
  // one at a time. It is released before startRequest or failure; on the listener path, the
  // unique_lock releases it on return.
  std::unique_lock<std::recursive_mutex> lock(store.delegateAuthenticationLock);
  if (_error || _cancelled) return;
  if (applySessionCredentials(proxy)) {
    lock.unlock();
    startRequest();
    return;
  }
  if (auto found = findCredentials(proxy)) {
    const bool applied = applyCredentials(proxy, *found);
    lock.unlock();
    if (applied)
      startRequest();
    else
      fail(GH_InternalErrorWhileApplyingCredentialsType, s.applyFailure);
    return;
  }
  // When a listener will be asked or a dialog shown, the request waits;
  // retryUsingSuppliedCredentials or cancelAuthentication resumes it.
  if (willAskDelegateForCredentials(proxy) || (proxy ? showProxyAuthenticationDialog() : showAuthenticationDialog()))
    return;
  lock.unlock();
  fail(GH_AuthenticationErrorType, "Authentication needed");
}

std::optional<std::string> GH_HTTPRequest::authenticationRealm() const {
  // Each accessor reads under _cancelledLock, the lock the posted retry and cancel tasks hold
  // while changing authentication state.
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _authenticationRealm;
}
std::optional<std::string> GH_HTTPRequest::proxyAuthenticationScheme() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _proxyAuthenticationScheme;
}
std::optional<std::string> GH_HTTPRequest::proxyAuthenticationRealm() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _proxyAuthenticationRealm;
}
int GH_HTTPRequest::authenticationRetryCount() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _authenticationRetryCount;
}
int GH_HTTPRequest::proxyAuthenticationRetryCount() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _proxyAuthenticationRetryCount;
}
int GH_HTTPRequest::authenticationNeeded() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _authenticationNeeded;
}

// Counts the entries across all requests, under the session lock.
size_t GH_HTTPRequest::sessionCredentialsCount() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  return s.sessionCredentials.size();
}
size_t GH_HTTPRequest::sessionProxyCredentialsCount() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  return s.sessionProxyCredentials.size();
}
void GH_HTTPRequest::clearSessionProxyCredentials() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
  s.sessionProxyCredentials.clear();
}

// --- Proxies ------------------------------------------------------------------------

bool GH_HTTPRequest::configureProxies() {
  // Returns true when the request may start now, or false while a PAC script is being fetched;
  // startRequest is then called when the fetch ends. The PAC request itself, or an explicit host
  // or port, skips discovery.
  if (isPACFileRequest() || proxyHost() || proxyPort() != 0) return true;
  if (PACurl()) {
    fetchPACFile();
    return false;
  }
  // The system's settings (the environment's proxy variables).
  if (auto p = platform::net::proxyForURL(_url.value_or(""), platform::net::proxyEnvironment())) {
    setProxyHost(p->settings.host);
    setProxyPort(p->settings.port);
    setProxyType(p->settings.type == platform::net::HttpProxySettings::Type::SOCKS ? "SOCKS" : "HTTP");
    if (p->user && !proxyUsername() && !proxyPassword()) {
      setProxyUsername(p->user);
      setProxyPassword(p->password);
    }
  }
  return true;
}

void GH_HTTPRequest::fetchPACFile() {
  // PACurl is read unchecked; configureProxies calls this only after seeing it set.
  const std::string pac = *PACurl();
  const std::string scheme = platform::net::urlSchemeLowered(pac);
  if (scheme == "file") {
    // "file:///p", "file://localhost/p" and "file:/p" all name the local "/p".
    std::string path = platform::net::splitURLComponents(pac)->path;
    path = platform::percentDecode(path).value_or(path);
    // Read without blocking, a little at a time on the run loop, so that a
    // file that never ends is given up after the time-out.
    _PACFileDescriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (_PACFileDescriptor < 0) {
      finishedReadingPACFile(false);
      return;
    }
    _PACFileData.clear();
    // The deadline is measured on the monotonic clock from now plus the request's time-out. The
    // timer fires every 0.05 seconds and, holding only a weak pointer, invalidates itself once the
    // request is gone.
    const double deadline = platform::Clock::shared().monotonicSeconds() + timeOutSeconds();
    std::weak_ptr<GH_HTTPRequest> weak = weak_from_this();
    _PACReadTimer = _runLoop->scheduleTimer(0.05, true, [weak, deadline](platform::Timer& timer) {
      auto self = weak.lock();
      if (!self) {
        timer.invalidate();
        return;
      }
      std::lock_guard<platform::CallOutMutex> lock(self->_cancelledLock);
      self->readPACFile(deadline);
    });
    // The first read happens at once, so a short file can finish before any timer tick.
    readPACFile(deadline);
    return;
  }
  // Any scheme other than file, http or https is ignored, and the request starts without a proxy.
  if (scheme != "http" && scheme != "https") {
    startRequest();
    return;
  }
  // The script is fetched by a separate request. It is marked as a PAC request, so its own
  // configureProxies does not fetch again, and it inherits the time-out and certificate setting.
  auto pacRequest = requestWithURL(pac);
  pacRequest->setIsPACFileRequest(true);
  pacRequest->setTimeOutSeconds(timeOutSeconds());
  pacRequest->setValidatesSecureCertificate(validatesSecureCertificate());
  if (_synchronous) {
    // A synchronous request blocks on the fetch, then starts itself whether or not a script
    // arrived.
    pacRequest->startSynchronous();
    if (!pacRequest->error() && !pacRequest->responseData().empty()) runPACScript(pacRequest->responseString());
    startRequest();
    return;
  }
  _PACFileRequest = pacRequest;
  std::weak_ptr<GH_HTTPRequest> weak = weak_from_this();
  // The same callback serves success and failure; finishedDownloadingPACFile checks the error
  // itself.
  auto done = [weak] {
    if (auto self = weak.lock()) {
      std::lock_guard<platform::CallOutMutex> lock(self->_cancelledLock);
      self->finishedDownloadingPACFile();
    }
  };
  pacRequest->setCompletionBlock(done);
  pacRequest->setFailureBlock(done);
  // Run beside this request rather than queued behind it.
  pacRequest->start();
}

void GH_HTTPRequest::finishedDownloadingPACFile() {
  if (!_PACFileRequest || _cancelled) return;
  // Moving the pointer clears _PACFileRequest, so a second callback finds nothing and returns.
  auto pacRequest = std::move(_PACFileRequest);
  if (!pacRequest->error() && !pacRequest->responseData().empty()) runPACScript(pacRequest->responseString());
  startRequest();
}

void GH_HTTPRequest::readPACFile(double deadline) {
  if (_PACFileDescriptor < 0) return;
  char buffer[16384];
  for (;;) {
    // Reads until the descriptor would block. 4u << 20 is 4,194,304 bytes; anything larger is
    // abandoned. End of file is success, and EINTR retries at once.
    const ssize_t n = ::read(_PACFileDescriptor, buffer, sizeof buffer);
    if (n > 0) {
      _PACFileData.append(buffer, static_cast<size_t>(n));
      if (_PACFileData.size() > (4u << 20)) return finishedReadingPACFile(false);  // no script is that big
      continue;
    }
    if (n == 0) return finishedReadingPACFile(true);
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == EINTR) continue;
    return finishedReadingPACFile(false);
  }
  // The deadline is checked only after a read would block, so a file that keeps delivering data
  // runs until its end or the size cap.
  if (platform::Clock::shared().monotonicSeconds() >= deadline) finishedReadingPACFile(false);
}

void GH_HTTPRequest::finishedReadingPACFile(bool ended) {
  // The timer is stopped and the descriptor closed first, so a later tick cannot read again.
  if (_PACReadTimer) {
    _PACReadTimer->invalidate();
    _PACReadTimer.reset();
  }
  if (_PACFileDescriptor >= 0) ::close(_PACFileDescriptor);
  _PACFileDescriptor = -1;
  // A failed or abandoned read is no error: the request goes on without a proxy.
  // Read as UTF-8, else as ISO Latin-1 (which any bytes are).
  if (ended && !_PACFileData.empty()) {
    if (platform::isValidUtf8(_PACFileData))
      runPACScript(_PACFileData);
    else
      runPACScript(platform::text::decodeToUTF8(platform::bytesOf(_PACFileData), platform::text::kISOLatin1StringEncoding)
                       .value_or(std::string()));
  }
  _PACFileData.clear();
  // A cancelled request is not started.
  if (!_cancelled) startRequest();
}

void GH_HTTPRequest::runPACScript(const std::string& script) {
  // No script, or no URL to ask about, leaves the proxy settings untouched.
  if (script.empty() || !_url) return;
  const auto result = platform::web::runProxyAutoConfig(script, *_url);
  if (result.error || result.proxies.empty()) return;
  // Only the first proxy the script names is used. "Direct" leaves the request without a proxy;
  // otherwise host, port and a SOCKS or HTTP type are set.
  const auto& first = result.proxies.front();
  if (first.type == platform::web::ProxyEntry::Type::Direct) return;
  setProxyHost(first.host);
  setProxyPort(first.port);
  setProxyType(first.type == platform::web::ProxyEntry::Type::SOCKS ? "SOCKS" : "HTTP");
}
