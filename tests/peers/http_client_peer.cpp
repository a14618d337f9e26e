/*
 * Serves every path for every method through one handler that records each request, checks its
 * gzip body and its Range and If-None-Match grammar, then answers from the path's script or echoes
 * the body back. All state lives in a shared Impl behind one mutex: scripts set by setScript, the
 * received log read by received(), Digest nonces handed out with challenges, and NTLM challenges
 * keyed by the client's port. Both kinds of stall, before the answer and part-way through the
 * body, wait on one condition variable that releaseStalled opens for good. Authentication runs
 * inside the lock and before any stall, so a recorded request already carries its verdict.
 */
#include "tests/peers/http_client_peer.h"
#include "tests/peers/ntlm.h"

#include <httplib.h>
#include <strings.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <strings.h>

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"
#include "tests/peers/deflate.h"
#include "tests/peers/request_line.h"

namespace peers {
namespace {


// Strict: the whole body must be one complete gzip member.
[[maybe_unused]] bool gunzip(const std::string& in, std::string* out) {
  // Window bits 31 ask zlib for a gzip wrapper (a 15-bit window plus 16), so a raw deflate or zlib
  // stream is refused here.
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int status;
  // Inflates in 64 KiB rounds and appends each round's output. The loop ends when inflate stops
  // returning Z_OK: Z_STREAM_END at the member's end, or an error or Z_BUF_ERROR when the input
  // runs out early.
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    status = inflate(&z, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z.avail_out);
  } while (status == Z_OK);
  // Success needs both the end of the stream and no input left after it, so trailing bytes or a
  // second member count as broken.
  const bool ok = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

bool isOws(char c) { return c == ' ' || c == '\t'; }

// The elements of a #list (RFC 7230 7): split at commas, blanks trimmed,
// empty elements dropped.
std::vector<std::string> listElements(const std::string& v) {
  std::vector<std::string> out;
  size_t i = 0;
  // Runs while i <= size so that the text after the last comma is read; an empty string takes one
  // pass and yields nothing. E.g. " a , ,b" gives {"a", "b"}.
  while (i <= v.size()) {
    size_t comma = v.find(',', i);
    if (comma == std::string::npos) comma = v.size();
    size_t a = i, b = comma;
    while (a < b && isOws(v[a])) ++a;
    while (b > a && isOws(v[b - 1])) --b;
    if (b > a) out.push_back(v.substr(a, b - a));
    i = comma + 1;
  }
  return out;
}

// entity-tag = [ "W/" ] DQUOTE *etagc DQUOTE (RFC 7232 2.3); the opaque tag
// with its quotes, or "" when the text is no entity tag.
std::string opaqueTag(const std::string& t) {
  // Strips the weak prefix first, so W/"x" and "x" yield the same tag, and comparing two results
  // is the weak comparison.
  const std::string s = t.rfind("W/", 0) == 0 ? t.substr(2) : t;
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return "";
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // etagc is 0x21, 0x23 to 0x7E, or any byte from 0x80, so an inner double quote (0x22), a space
    // or a control character rejects the whole tag.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return "";
  }
  return s;
}

// If-None-Match = "*" / 1#entity-tag (RFC 7232 3.2), compared weakly.
// Sets *valid to false when the value breaks the grammar.
bool noneMatchNames(const std::string& header, const std::string& etag, bool* valid) {
  // "*" matches whatever the current tag is, without any further parsing.
  if (header == "*") return true;
  const auto tags = listElements(header);
  // An empty list breaks 1#entity-tag. The loop then runs over nothing, and the function returns
  // false.
  if (tags.empty()) *valid = false;
  bool match = false;
  for (const auto& t : tags) {
    const std::string tag = opaqueTag(t);
    // One bad element marks the whole header invalid, but the loop goes on, so a match elsewhere
    // is still found and then dropped by the final test.
    if (tag.empty()) *valid = false;
    else if (tag == opaqueTag(etag)) match = true;
  }
  // A match counts only while *valid still holds, so a header that broke the grammar never yields
  // a 304.
  return *valid && match;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Eighteen digits stay below 10^18, so std::stoull on the text cannot overflow; longer numbers
  // are refused as malformed.
  return s.size() <= 18;  // fits a size_t without care
}

// Range = "bytes=" 1#( first-byte-pos "-" [ last-byte-pos ] / "-" suffix-length )
// (RFC 7233 2.1, 3.1). Fills the byte ranges asked for; false when the
// value breaks the grammar.
struct ByteRange {
  // Exactly one form is filled: first (plus last when given) for "a-b" or "a-", and suffix alone
  // for "-n".
  std::optional<size_t> first, last, suffix;
};
bool parseRange(const std::string& header, std::vector<ByteRange>* out) {
  // The unit must be a lowercase "bytes=" at the very start; anything else, such as "items=0-1",
  // is malformed.
  if (header.rfind("bytes=", 0) != 0) return false;
  const auto specs = listElements(header.substr(6));
  if (specs.empty()) return false;
  for (const auto& spec : specs) {
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return false;
    // Splits at the first dash: "5-9" gives first 5 and last 9, "5-" gives first 5 with no end,
    // and "-500" gives suffix 500. "9-5" is refused below because last comes before first.
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    ByteRange r;
    if (a.empty()) {
      if (!allDigits(b)) return false;
      r.suffix = std::stoull(b);
    } else {
      if (!allDigits(a) || (!b.empty() && !allDigits(b))) return false;
      r.first = std::stoull(a);
      if (!b.empty()) {
        r.last = std::stoull(b);
        if (*r.last < *r.first) return false;
      }
    }
    out->push_back(r);
  }
  return true;
}

// auth-param list of a credentials value (RFC 7235 2.1): name=token or
// name=quoted-string, comma-separated; false when it breaks the grammar.
bool parseAuthParams(const std::string& v, std::map<std::string, std::string>* out) {
  // tchar allows letters, digits and the listed punctuation.
  auto tchar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && (isOws(v[i]) || v[i] == ',')) ++i;
    if (i >= v.size()) break;
    size_t start = i;
    while (i < v.size() && tchar(v[i])) ++i;
    std::string name = v.substr(start, i - start);
    // Names are lowercased, so "Realm" and "realm" fill one slot and a duplicate in either case is
    // caught.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (i < v.size() && isOws(v[i])) ++i;
    if (name.empty() || i >= v.size() || v[i] != '=') return false;
    ++i;
    while (i < v.size() && isOws(v[i])) ++i;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        // A backslash takes the next character as it is. A backslash at the very end leaves the
        // string unterminated, which fails just below.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        value += v[i++];
      }
      // The quoted string ran to the end with no closing quote.
      if (i >= v.size()) return false;
      ++i;
    } else {
      start = i;
      while (i < v.size() && tchar(v[i])) ++i;
      value = v.substr(start, i - start);
      if (value.empty()) return false;
    }
    if (out->count(name)) return false;  // each parameter once
    (*out)[name] = value;
    while (i < v.size() && isOws(v[i])) ++i;
    // After a value, only blanks and then a comma or the end may follow, so "a=b c=d" is refused.
    if (i < v.size() && v[i] != ',') return false;
  }
  return true;
}

// Whether `header` carries the script's credentials for this request.
bool credentialsMatch(const HttpClientPeer::Script::Auth& auth, const std::string& header, const std::string& method,
                      const std::string& target, const std::set<std::string>& nonces, bool* valid) {
  // The scheme is the text before the first space, and the rest is its credentials.
  const size_t space = header.find(' ');
  // No header at all means not authorized but not malformed, so *valid stays true.
  if (header.empty()) return false;
  if (space == std::string::npos) {
    *valid = false;
    return false;
  }
  const std::string scheme = header.substr(0, space);
  std::string rest = header.substr(space + 1);
  // Scheme names compare without case. Another scheme is simply not this script's, and the header
  // stays valid.
  if (strcasecmp(scheme.c_str(), auth.scheme.c_str()) != 0) return false;
  if (auth.scheme == "Basic") {
    // token68 of base64 "user-id:password"
    auto decoded = platform::base64DecodeStrict(rest);
    if (!decoded) {
      *valid = false;
      return false;
    }
    // The user id ends at the first colon, so a password may itself contain colons.
    const std::string pair(decoded->begin(), decoded->end());
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) {
      *valid = false;
      return false;
    }
    return pair.substr(0, colon) == auth.user && pair.substr(colon + 1) == auth.password;
  }
  std::map<std::string, std::string> p;
  if (!parseAuthParams(rest, &p)) {
    *valid = false;
    return false;
  }
  // Digest path: a response needs all five of these parameters, and any missing one marks the
  // header malformed.
  for (const char* required : {"username", "realm", "nonce", "uri", "response"})
    if (!p.count(required)) {
      *valid = false;
      return false;
    }
  const bool qop = p.count("qop") > 0;
  // With qop, the client must send qop=auth, a cnonce, and nc as exactly eight hex digits, e.g.
  // nc=00000001.
  if (qop && (p["qop"] != "auth" || !p.count("cnonce") || p["nc"].size() != 8 ||
              p["nc"].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)) {
    *valid = false;
    return false;
  }
  // An algorithm other than MD5 is a valid header that this peer does not accept, so it only fails
  // authorization.
  if (p.count("algorithm") && strcasecmp(p["algorithm"].c_str(), "MD5") != 0) return false;
  // uri must repeat the request-target exactly, and the nonce must be one this peer issued. Nonces
  // are never removed, so any issued nonce is accepted again.
  if (p["uri"] != target || p["realm"] != auth.realm || !nonces.count(p["nonce"]) || p["username"] != auth.user)
    return false;
  // HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri). With qop the response is
  // MD5(HA1:nonce:nc:cnonce:auth:HA2), without it MD5(HA1:nonce:HA2), and it is compared as exact
  // text.
  const std::string ha1 = platform::crypto::md5Hex(auth.user + ":" + auth.realm + ":" + auth.password);
  const std::string ha2 = platform::crypto::md5Hex(method + ":" + p["uri"]);
  const std::string expected =
      qop ? platform::crypto::md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" + p["cnonce"] + ":auth:" + ha2)
          : platform::crypto::md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2);
  return p["response"] == expected;
}

}  // namespace

// State shared by the peer and the handler closures; the closures hold it by shared_ptr. Every
// field is read and written under mu.
struct HttpClientPeer::Impl {
  mutable std::mutex mu;
  std::condition_variable released;
  // Set once by releaseStalled and never cleared, so any later stall ends at once.
  bool releasing = false;
  std::map<std::string, Script> scripts;
  std::vector<Received> received;
  std::set<std::string> nonces;  // Digest nonces handed out
  // Keyed by remote port so that an Authenticate is checked against the challenge sent on its own
  // connection; each Authenticate consumes its entry.
  std::map<int, ntlm::Challenge> ntlmChallenges;  // by the client's port: the handshake's connection
};

HttpClientPeer::HttpClientPeer() : impl_(std::make_shared<Impl>()) {}

// Opens all stalls before the peer goes, so no handler thread stays blocked on the condition
// variable.
HttpClientPeer::~HttpClientPeer() { releaseStalled(); }

void HttpClientPeer::setScript(const std::string& path, Script script) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->scripts[path] = std::move(script);
}

// The flag is set under the lock before notify_all, so a handler testing the predicate cannot miss
// the wake-up.
void HttpClientPeer::releaseStalled() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->releasing = true;
  }
  impl_->released.notify_all();
}

std::vector<HttpClientPeer::Received> HttpClientPeer::received() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->received;
}

void HttpClientPeer::mount(httplib::Server& server, RequestLog& log) {
  // Copied so that the handler the server keeps also keeps Impl alive. log is captured by
  // reference and must outlive the server.
  std::shared_ptr<Impl> impl = impl_;
  auto handler = [impl, &log](const httplib::Request& req, httplib::Response& res) {
    Received seen;
    seen.method = req.method;
    seen.path = req.path;
    seen.target = req.target;
    // absolute-form: sent to us as a proxy; the script is the path's.
    if (req.path.rfind("http://", 0) == 0) {
      seen.viaProxy = true;
      const size_t slash = req.path.find('/', 7);
      seen.path = slash == std::string::npos ? "/" : req.path.substr(slash);
    }
    for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
    seen.body = req.body;
    seen.remotePort = req.remote_port;
    // Starts as the raw body and is replaced only when this peer has to inflate it itself.
    seen.inflatedBody = req.body;
    const std::string encoding = req.get_header_value("Content-Encoding");
    // Only an exact, lowercase "gzip" is handled; any other coding marks the body invalid.
    if (encoding == "gzip") {
#ifdef CPPHTTPLIB_ZLIB_SUPPORT
      // The server library has inflated it already (and refused a broken one).
      seen.bodyValid = true;
#else
      seen.inflatedBody.clear();
      seen.bodyValid = gunzip(req.body, &seen.inflatedBody);
#endif
    } else if (!encoding.empty()) {
      seen.bodyValid = false;  // nothing else is ever sent
    }
    std::vector<ByteRange> ranges;
    // A malformed Range leads to a 400 even when the script does not honour ranges.
    if (req.has_header("Range") && !parseRange(req.get_header_value("Range"), &ranges)) seen.headersValid = false;
    bool notModifiedAsked = false;
    if (req.has_header("If-None-Match")) {
      bool valid = true;
      // Called here only for the grammar verdict in valid, and the match result is dropped; the
      // comparison with the script's ETag comes later.
      noneMatchNames(req.get_header_value("If-None-Match"), "\"\"", &valid);
      if (!valid) seen.headersValid = false;
      notModifiedAsked = true;
    }
    // Logged before the script lookup, so stalled and refused requests appear too. The checks are
    // the body and header verdicts as they stand before authentication.
    log.write("{\"method\":" + jsonString(seen.method) + ",\"path\":" + jsonString(seen.path) +
              ",\"bodySize\":" + std::to_string(seen.body.size()) +
              ",\"checks\":{\"body\":" + (seen.bodyValid ? "true" : "false") +
              ",\"headers\":" + (seen.headersValid ? "true" : "false") + "}}");

    Script script;
    bool scripted = false;
    std::string ntlmChallenge;  // the answer to an NTLM negotiate message
    {
      std::unique_lock<std::mutex> lock(impl->mu);
      // Pushed first and overwritten at the end of the auth block, so readers see the request even
      // while its handler is stalled.
      impl->received.push_back(seen);
      if (auto it = impl->scripts.find(seen.path); it != impl->scripts.end()) {
        script = it->second;
        scripted = true;
      }
      // Unscripted paths keep a default Script with no auth, so this block is skipped for them.
      if (script.auth) {
        const auto& a = *script.auth;
        const std::string header = req.get_header_value(a.proxy ? "Proxy-Authorization" : "Authorization");
        bool valid = true;
        if (a.scheme == "NTLM") {
          // Negotiate: a challenge for this connection. Authenticate: checked
          // against the challenge this connection was given.
          const size_t space = header.find(' ');
          const std::string token = space == std::string::npos ? "" : header.substr(space + 1);
          const auto type = ntlm::messageType(token);
          // A header with the "NTLM " prefix whose token is no NTLM message, or is a type 2
          // challenge, is malformed.
          if (header.compare(0, 5, "NTLM ") == 0 && (!type || *type == 2)) valid = false;
          // Type 1: an eight-byte random challenge is stored for this port, replacing any earlier
          // one, and its message goes back in the 401 below.
          if (type == 1) {
            ntlm::Challenge c;
            const auto random = platform::crypto::randomBytes(8);
            std::copy(random.begin(), random.end(), c.begin());
            impl->ntlmChallenges[req.remote_port] = c;
            ntlmChallenge = ntlm::challengeMessage(c, a.domain);
          } else if (type == 3) {
            auto it = impl->ntlmChallenges.find(req.remote_port);
            std::string why = "no challenge on this connection";
            seen.authorized = it != impl->ntlmChallenges.end() &&
                              ntlm::verifyAuthenticate(token, it->second, a.domain, a.user, a.password, &why);
            if (it != impl->ntlmChallenges.end()) impl->ntlmChallenges.erase(it);
            if (!seen.authorized) log.write("{\"ntlm\":" + jsonString(why) + "}");
          }
        } else {
          // Basic and Digest both go through credentialsMatch; the Digest nonces are read here
          // while the lock is held.
          seen.authorized = credentialsMatch(a, header, req.method, req.target, impl->nonces, &valid);
        }
        if (!valid) seen.headersValid = false;
        // Proxy credentials on a request that did not come in absolute-form mark the headers
        // invalid, so it ends in a 400.
        if (a.proxy && !seen.viaProxy) seen.headersValid = false;
        impl->received.back() = seen;
      }
      // The wait releases the lock while blocked. It comes after recording and auth so that tests
      // can inspect the request meanwhile.
      if (script.stall) impl->released.wait(lock, [&] { return impl->releasing; });
    }
    // Refusals come in this order: a broken body first, then bad headers. Both come before the
    // script, the delay and any auth challenge.
    if (!seen.bodyValid) {
      res.status = 400;
      res.set_content("body did not inflate", "text/plain");
      return;
    }
    if (!seen.headersValid) {
      res.status = 400;
      res.set_content("malformed conditional or range header", "text/plain");
      return;
    }
    // Unscripted paths echo the inflated body as a 200.
    if (!scripted) {
      res.status = 200;
      res.set_content(seen.inflatedBody, "application/octet-stream");
      return;
    }
    // The delay applies only to scripted paths and comes before the auth check, so a 401 is
    // delayed too.
    if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
    if (script.auth && !seen.authorized) {
      const auto& a = *script.auth;
      // NTLM answers a bare "NTLM" until a negotiate message arrives, then "NTLM <challenge>". The
      // other schemes get the scheme name followed by realm="...".
      std::string challenge = a.scheme == "NTLM" ? (ntlmChallenge.empty() ? "NTLM" : "NTLM " + ntlmChallenge)
                                                 : a.scheme + " realm=\"" + a.realm + "\"";
      // Each Digest challenge issues a fresh 12-byte nonce (24 hex characters) and records it
      // under the lock so that credentialsMatch accepts it later.
      if (a.scheme == "Digest") {
        const std::string nonce = platform::crypto::toHex(platform::crypto::randomBytes(12));
        {
          std::lock_guard<std::mutex> lock(impl->mu);
          impl->nonces.insert(nonce);
        }
        challenge += ", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce + "\", opaque=\"peer-opaque\"";
      }
      res.status = a.proxy ? 407 : 401;
      res.set_header(a.proxy ? "Proxy-Authenticate" : "WWW-Authenticate", challenge);
      res.set_content("credentials needed", "text/plain");
      return;
    }
    res.status = script.status;
    // A scripted Content-Type replaces the default one rather than doubling it.
    std::string contentType = "application/octet-stream";
    // The other scripted headers go out as given; a Content-Type among them only changes the type
    // passed with the body.
    for (const auto& [k, v] : script.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0) contentType = v;
      else res.set_header(k, v);
    }
    if (!script.etag.empty()) {
      res.set_header("ETag", script.etag);
      bool valid = true;
      // A 304 is sent only for scripts that would answer 200. A malformed If-None-Match was
      // already refused above, so valid stays true here.
      if (notModifiedAsked && script.status == 200 &&
          noneMatchNames(req.get_header_value("If-None-Match"), script.etag, &valid)) {
        res.status = 304;  // no body (RFC 7232 4.1)
        return;
      }
    }
    // The server library would cut a range out of any 2xx body on its own: a
    // script that does not honour Range must send the whole body, as a server
    // that ignores the header does.
    if (!script.ranges) const_cast<httplib::Request&>(req).ranges.clear();
    // Only a single range on an uncompressed 200 is served as 206 here. Several ranges or a gzip
    // script skip this branch and go on to the code below.
    if (script.ranges && script.status == 200 && ranges.size() == 1 && !script.gzip) {
      const size_t len = script.body.size();
      const ByteRange& r = ranges[0];
      const bool satisfiable = r.suffix ? (*r.suffix > 0 && len > 0) : *r.first < len;
      if (!satisfiable) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(len));
        return;
      }
      // The server library cuts the range out of the whole body and writes
      // Content-Range itself once the status is 206.
      res.status = 206;
      res.set_content(script.body, contentType);
      return;
    }
    if (!script.keepAlive) res.set_header("Connection", "close");
    // Held by shared_ptr because the content providers below run after this handler has returned.
    auto body = std::make_shared<std::string>(script.gzip ? deflated(script.body, 31) : script.body);
    if (script.gzip) res.set_header("Content-Encoding", "gzip");
    if (script.stallAfterBytes > 0 && !req.has_header("Range")) {
      // Advertises the full length but writes only the first `part` bytes, then blocks until
      // released and drops the connection. E.g. a 100-byte body with stallAfterBytes 40 sends 40
      // bytes.
      const size_t part = std::min(script.stallAfterBytes, body->size());
      res.set_content_provider(body->size(), contentType,
                               [body, part, impl](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= part) {
                                   std::unique_lock<std::mutex> lock(impl->mu);
                                   impl->released.wait(lock, [&] { return impl->releasing; });
                                   return false;  // drops the connection
                                 }
                                 sink.write(body->data() + offset, std::min(length, part - offset));
                                 return true;
                               });
    } else if (script.reset) {
      // Writes the first half, then returns false so the connection drops short of the advertised
      // length: a 10-byte body sends 5 bytes, and a one-byte body sends none.
      const size_t half = body->size() / 2;
      res.set_content_provider(body->size(), contentType,
                               [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= half) return false;  // drops the connection
                                 sink.write(body->data() + offset, half - offset);
                                 return true;
                               });
    } else if (script.chunked) {
      // A chunkSize of 0 is raised to 1 so that each call moves the offset forward.
      const size_t step = std::max<size_t>(script.chunkSize, 1);
      res.set_chunked_content_provider(contentType,
                                       [body, step](size_t offset, httplib::DataSink& sink) {
                                         // Past the end, the sink is closed, which ends the
                                         // chunked body with its last chunk.
                                         if (offset >= body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         sink.write(body->data() + offset, std::min(step, body->size() - offset));
                                         return true;
                                       });
    } else {
      res.set_content(*body, contentType);
    }
  };
  // Benchmarks send thousands of requests on one connection.
  server.set_keep_alive_max_count(1000000);
  // Turns off Nagle's delay, so small chunks and partial bodies leave without waiting to be
  // batched.
  server.set_tcp_nodelay(true);
  // Each method shares the one handler with a pattern that matches any path, so the script lookup
  // inside the handler decides the answer.
  server.Get(R"(.*)", handler);
  server.Post(R"(.*)", handler);
  server.Put(R"(.*)", handler);
  server.Delete(R"(.*)", handler);
  server.Options(R"(.*)", handler);
  server.Patch(R"(.*)", handler);
}

}  // namespace peers
