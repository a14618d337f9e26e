#pragma once
// The HTTP stream layer under the engagement SDK's HTTP client: one request
// message sent over libcurl, its body pulled through a callback, the raw
// response head, and the body with the transfer coding removed but the
// content coding kept. Redirects and authentication are left to the caller.
// Events go to a client on the run loop the stream is scheduled on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"

namespace platform {
class RunLoop;
}

namespace platform::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestMessage {
  std::string method = "GET";
  std::string url;
  std::string version = "HTTP/1.1";  // or "HTTP/1.0"
  HeaderList headers = {};
};

struct HttpResponseHead {
  long status = 0;
  std::string statusLine;  // "HTTP/1.1 200 OK"
  std::string version;     // "HTTP/1.1"
  HeaderList headers;      // in the order received
};

struct HttpSSLSettings {
  bool validatesCertificateChain = true;
  bool allowsExpiredCertificates = false;
  bool allowsAnyRoot = false;
  bool checksPeerName = true;
  // Client identity: a PEM certificate file (key inside) and further certificates.
  std::vector<std::string> certificates;
};

struct HttpProxySettings {
  enum class Type { HTTP, HTTPS, SOCKS };
  Type type = Type::HTTP;
  std::string host;
  int port = 0;
};

// NTLM is a handshake over one connection (negotiate, challenge, answer):
// libcurl runs it inside the exchange with these credentials, for the server
// or for the proxy. The user may be written "DOMAIN\\user".
struct HttpNTLMCredentials {
  std::string user, password;
  bool proxy = false;
};

// Pulls body bytes: the count read, 0 at the end, negative on failure.
using HttpBodyReader = std::function<long(uint8_t* buffer, size_t maxLength)>;

class HttpReadStream {
 public:
  enum Event : int { OpenCompleted = 1, HasBytesAvailable = 2, ErrorOccurred = 8, EndEncountered = 16 };
  enum class Status { NotOpen, Opening, Open, AtEnd, Closed, Error };

  // `bodyLength` is sent as the body's length; without a reader there is no body.
  HttpReadStream(HttpRequestMessage message, HttpBodyReader bodyReader = nullptr, uint64_t bodyLength = 0);
  ~HttpReadStream();
  HttpReadStream(const HttpReadStream&) = delete;
  HttpReadStream& operator=(const HttpReadStream&) = delete;

  void setSSLSettings(HttpSSLSettings ssl);
  void setProxy(HttpProxySettings proxy);
  void setNTLMCredentials(HttpNTLMCredentials credentials);
  // Persistent connections: streams given the same id reuse its connection
  // (one stream at a time per id); 0 = a connection of its own, closed after.
  void setPersistentConnection(long connectionId);
  long connectionId() const;

  // Events for `client` are posted to `loop` (they never arrive on another thread).
  void setClient(std::function<void(Event)> client, std::shared_ptr<RunLoop> loop);
  void removeClient();

  // While paused (a throttled reader) the transfer takes no more of the body
  // from the network until what it has is read: the server is held back by
  // the connection's flow control.
  void setReceivingPaused(bool paused);

  // Starts the exchange; false when it cannot start (bad URL, already opened).
  bool open();
  // Stops the exchange; no further events.
  void close();

  Status status() const;
  bool hasBytesAvailable() const;
  // Body bytes received so far and not yet read.
  long read(uint8_t* buffer, size_t maxLength);
  // Appends everything received and not yet read; the count appended.
  size_t readAll(std::vector<uint8_t>* out);
  // The final response head, once it has arrived.
  std::optional<HttpResponseHead> responseHead() const;
  std::optional<Error> error() const;
  // True once any byte of the request (head or body) went out on the wire.
  bool requestBytesSent() const;
  uint64_t bodyBytesSent() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// An HTTP token (RFC 9110), as a request method must be: one or more of the
// letters, digits and !#$%&'*+-.^_`|~. A stream refuses any other method.
bool isHttpToken(std::string_view text);

// Closes the pooled connection of one id (when it is idle).
void closeHttpConnection(long connectionId);
// Closes every idle pooled connection.
void closeIdleHttpConnections();

}  // namespace platform::net
