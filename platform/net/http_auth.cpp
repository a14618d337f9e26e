/*
 * Reads WWW-Authenticate or Proxy-Authenticate challenges and answers one of them.
 * `parseChallenges` splits a header value into schemes with their parameters or token68.
 * `fromResponse` picks Digest over NTLM over Basic and keeps that challenge. `credentialsHeader`
 * builds the Authorization value and marks the object as used, and `challengedAgain` reads the
 * next 401 or 407: a stale Digest nonce is adopted, and anything else is recorded as a bad
 * password. The nonce count is per object and resets only when a stale nonce is adopted.
 */
#include "platform/net/http_auth.h"

#include "platform/net/url.h"

#include <cctype>
#include <cstdio>

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

namespace platform::net {
namespace {

// The token characters of HTTP: letters, digits and the listed punctuation; anything else ends a
// token.
bool isTchar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A cursor over `s`, held by reference; the string must outlive the reader.
struct Reader {
  const std::string& s;
  size_t i = 0;
  void skipBlanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  void skipListSeparators() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
  }
  std::string token() {
    const size_t start = i;
    while (i < s.size() && isTchar(s[i])) ++i;
    return s.substr(start, i - start);
  }
  bool quoted(std::string* out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size() && s[i] != '"') {
      // A backslash takes the next character literally, so \" does not end the string.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      *out += s[i++];
    }
    // Returns false with the cursor at the end, and with `out` holding the text read so far.
    if (i >= s.size()) return false;  // unterminated
    ++i;
    return true;
  }
};

// The quoted-string form of a value (RFC 7230 3.2.6).
std::string quote(const std::string& v) {
  // Only '"' and '\' are escaped: `a"b` becomes `"a\"b"`.
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Several header fields of the same name are joined with ", " into one list, matching names
// case-insensitively; no such field gives "".
std::string headerValue(const HttpResponseHead& head, std::string_view name) {
  std::string joined;
  for (const auto& [k, v] : head.headers)
    if (equalsIgnoringAsciiCase(k, name)) joined += (joined.empty() ? "" : ", ") + v;
  return joined;
}

// Any algorithm other than SHA-256 gets MD5; `fromResponse` admits only these two.
std::string hexDigest(const std::string& algorithm, const std::string& text) {
  if (equalsIgnoringAsciiCase(algorithm, "SHA-256")) return crypto::sha256Hex(text);
  return crypto::md5Hex(text);
}

}  // namespace

// Example: `Basic realm="a", Digest realm="b", nonce="n"` gives two challenges. A syntax error
// returns the challenges already completed and drops the one in progress.
std::vector<AuthChallenge> parseChallenges(const std::string& value) {
  // challenge = auth-scheme [ 1*SP ( token68 / #auth-param ) ]
  std::vector<AuthChallenge> out;
  Reader r{value};
  r.skipListSeparators();
  while (r.i < value.size()) {
    AuthChallenge c;
    c.scheme = r.token();
    if (c.scheme.empty()) break;
    r.skipBlanks();
    // Parameters until the next "scheme" (a token not followed by "=").
    while (r.i < value.size()) {
      const size_t mark = r.i;
      std::string name = r.token();
      r.skipBlanks();
      if (!name.empty() && r.i < value.size() && value[r.i] == '=') {
        // token68 ends in "="s; an auth-param has a value after "=".
        size_t j = r.i;
        while (j < value.size() && value[j] == '=') ++j;
        size_t k = j;
        while (k < value.size() && (value[k] == ' ' || value[k] == '\t')) ++k;
        // A single '=' followed by a value other than ',' makes an auth-param. "abc==" or a
        // trailing "abc=" at the end becomes token68.
        if (j - r.i == 1 && k < value.size() && value[k] != ',') {
          r.i = k;
          std::string v;
          if (value[r.i] == '"') {
            // Unterminated quotes or an empty unquoted value stop the whole parse.
            if (!r.quoted(&v)) return out;
          } else {
            v = r.token();
            if (v.empty()) return out;
          }
          // Parameter names are lower-cased; a repeated name keeps the last value.
          c.params[toLowerAscii(name)] = v;
          r.skipBlanks();
          // Anything other than a comma after a value is a syntax error.
          if (r.i < value.size() && value[r.i] != ',') return out;
          r.skipListSeparators();
          continue;
        }
        // Token68 is allowed only once, and only before any parameter.
        if (c.params.empty() && !c.token68) {
          c.token68 = value.substr(mark, j - mark);
          r.i = j;
          r.skipListSeparators();
          continue;
        }
        return out;
      }
      // A token with no '=' after it begins the next challenge, so the cursor goes back to re-read
      // it as a scheme.
      r.i = mark;  // the next challenge's scheme
      break;
    }
    // A challenge with a scheme but no parameters, such as a bare "NTLM", is kept.
    out.push_back(std::move(c));
    r.skipListSeparators();
  }
  return out;
}

std::shared_ptr<HttpAuthentication> HttpAuthentication::fromResponse(const HttpResponseHead& head) {
  // Status 407 uses the proxy header; any status other than 401 or 407 gives nullptr.
  const bool proxy = head.status == 407;
  if (head.status != 401 && !proxy) return nullptr;
  const auto challenges = parseChallenges(headerValue(head, proxy ? "Proxy-Authenticate" : "WWW-Authenticate"));
  const AuthChallenge* best = nullptr;
  for (const auto& c : challenges) {
    if (equalsIgnoringAsciiCase(c.scheme, "Digest") && c.params.count("nonce")) {
      const std::string alg = c.params.count("algorithm") ? c.params.at("algorithm") : "MD5";
      // Missing algorithm means MD5; MD5 and SHA-256 are matched case-insensitively, and anything
      // else skips this Digest challenge.
      if (!equalsIgnoringAsciiCase(alg, "MD5") && !equalsIgnoringAsciiCase(alg, "SHA-256")) continue;
      if (c.params.count("qop")) {
        bool auth = false;
        const std::string& qops = c.params.at("qop");
        // Splits the qop list on commas, including a final empty piece: "auth-int, auth" qualifies
        // and "auth-int" alone does not.
        for (size_t start = 0; start <= qops.size();) {
          size_t comma = qops.find(',', start);
          if (comma == std::string::npos) comma = qops.size();
          auth = auth || equalsIgnoringAsciiCase(trimBlanks(std::string_view(qops).substr(start, comma - start)), "auth");
          start = comma + 1;
        }
        if (!auth) continue;
      }
      // The first usable Digest wins and replaces any NTLM or Basic already chosen.
      if (!best || !equalsIgnoringAsciiCase(best->scheme, "Digest")) best = &c;
    } else if (equalsIgnoringAsciiCase(c.scheme, "NTLM")) {
      // NTLM replaces only Basic. For "Basic realm=a, NTLM, Digest nonce=n" the result is Digest.
      if (!best || equalsIgnoringAsciiCase(best->scheme, "Basic")) best = &c;
    } else if (equalsIgnoringAsciiCase(c.scheme, "Basic") && !best) {
      best = &c;
    }
  }
  if (!best) return nullptr;
  auto a = std::make_shared<HttpAuthentication>();
  a->challenge_ = *best;
  // The scheme name is normalised, so later comparisons with `scheme_` are exact.
  a->scheme_ = equalsIgnoringAsciiCase(best->scheme, "Digest") ? "Digest"
               : equalsIgnoringAsciiCase(best->scheme, "NTLM") ? "NTLM"
                                                               : "Basic";
  a->proxy_ = proxy;
  return a;
}

std::optional<std::string> HttpAuthentication::realm() const {
  auto it = challenge_.params.find("realm");
  if (it == challenge_.params.end()) return std::nullopt;
  return it->second;
}

void HttpAuthentication::challengedAgain(const HttpResponseHead& head) {
  // Does nothing before any credentials header has been produced.
  if (!applied_) return;
  auto again = fromResponse(head);
  // Only a Digest re-challenge with stale=true counts as a new nonce, not a rejection; the nonce
  // count restarts.
  if (again && scheme_ == "Digest" && again->scheme_ == "Digest") {
    auto stale = again->challenge_.params.find("stale");
    if (stale != again->challenge_.params.end() && equalsIgnoringAsciiCase(stale->second, "true")) {
      challenge_ = again->challenge_;
      nonceCount_ = 0;
      return;
    }
  }
  // Any other answer, including one with no usable challenge, is recorded as a bad password.
  failure_ = AuthFailure::BadPassword;
}

std::optional<std::string> HttpAuthentication::credentialsHeader(const std::string& method, const std::string& url,
                                                                 const std::string& user, const std::string& password) {
  if (!isValid()) return std::nullopt;
  applied_ = true;
  // The transport runs the NTLM handshake itself: no header of ours.
  if (scheme_ == "NTLM") return std::string();
  // For Basic, a user containing ':' gives no header at all.
  if (scheme_ == "Basic") {
    // RFC 7617: the user-id may not contain a colon.
    if (user.find(':') != std::string::npos) return std::nullopt;
    return basicAuthorization(user, password);
  }
  // Digest (RFC 7616 3.4): "uri" is the request-target as sent.
  std::string uri = "/";
  if (const std::string origin = urlOrigin(url); !origin.empty()) {
    uri = url.substr(origin.size());
    if (const size_t hash = uri.find('#'); hash != std::string::npos) uri.resize(hash);
    if (uri.empty() || uri[0] == '?') uri = "/" + uri;
    // Through a proxy the request-target is the absolute URL.
    if (proxy_) uri = url.substr(0, url.find('#'));
  }
  const auto& p = challenge_.params;
  const std::string realmValue = p.count("realm") ? p.at("realm") : "";
  // `at` cannot throw here, because `fromResponse` chooses Digest only when a nonce is present.
  const std::string nonce = p.at("nonce");
  const std::string algorithm = p.count("algorithm") ? p.at("algorithm") : "MD5";
  const bool qop = p.count("qop") > 0;
  // HA1 is hash(user:realm:password) and HA2 is hash(method:uri), both in lower-case hex from the
  // chosen algorithm.
  const std::string ha1 = hexDigest(algorithm, user + ":" + realmValue + ":" + password);
  const std::string ha2 = hexDigest(algorithm, method + ":" + uri);
  std::string header = "Digest username=" + quote(user) + ", realm=" + quote(realmValue) + ", nonce=" + quote(nonce) +
                       ", uri=" + quote(uri) + ", algorithm=" + algorithm;
  std::string response;
  if (qop) {
    char nc[9];
    // The count goes up on every header built from this nonce: the first is "00000001", the next
    // "00000002".
    std::snprintf(nc, sizeof nc, "%08x", ++nonceCount_);
    // 16 random bytes give a 32-character hex cnonce, new for each header.
    const std::string cnonce = crypto::toHex(crypto::randomBytes(16));
    // With qop the response is hash(HA1:nonce:nc:cnonce:auth:HA2); without it,
    // hash(HA1:nonce:HA2).
    response = hexDigest(algorithm, ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    header += ", qop=auth, nc=" + std::string(nc) + ", cnonce=" + quote(cnonce);
  } else {
    response = hexDigest(algorithm, ha1 + ":" + nonce + ":" + ha2);
  }
  header += ", response=" + quote(response);
  // The opaque value is sent back unchanged whenever the challenge had one.
  if (p.count("opaque")) header += ", opaque=" + quote(p.at("opaque"));
  return header;
}

// User "a" with password "b" gives "Basic YTpi".
std::string basicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + base64Encode(user + ":" + password);
}

}  // namespace platform::net
