#pragma once
// A loopback port where every connection is refused, for the life of the
// object. The port stays bound (without listening), so no other server
// started meanwhile, by this test or one running beside it, can take it.

#include <string>

namespace peers {

class RefusedPort {
 public:
  // Throws std::system_error when no port can be had.
  RefusedPort();
  ~RefusedPort();
  RefusedPort(const RefusedPort&) = delete;
  RefusedPort& operator=(const RefusedPort&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string baseURL() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace peers
