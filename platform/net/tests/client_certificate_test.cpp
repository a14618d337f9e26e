// A client identity goes out with every further certificate of its chain.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/loopback_socket.h"

using platform::net::HttpReadStream;
using platform::net::HttpRequestMessage;

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Owns the key and certificate, freeing each through its OpenSSL free function.
struct TestIdentity {
  KeyPtr key{nullptr, EVP_PKEY_free};
  CertPtr cert{nullptr, X509_free};
};

// A certificate named `name`, signed by `issuer` (itself when null).
TestIdentity makeTestIdentity(const std::string& name, const TestIdentity* issuer) {
  TestIdentity id;
  id.key.reset(EVP_EC_gen("P-256"));
  id.cert.reset(X509_new());
  X509* c = id.cert.get();
  // Version value 2 is X.509 v3.
  X509_set_version(c, 2);
  // Each certificate made in the process gets the next serial.
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  // Valid from one hour ago to one hour ahead.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, X509_get_subject_name(issuer ? issuer->cert.get() : c));
  X509_set_pubkey(c, id.key.get());
  // Signing with the issuer's key links this certificate to its issuer; with no issuer it is
  // self-signed.
  X509_sign(c, issuer ? issuer->key.get() : id.key.get(), EVP_sha256());
  return id;
}

std::string commonName(X509* cert) {
  char buf[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf);
  return buf;
}

void writePEM(const std::filesystem::path& path, const TestIdentity& id, bool withKey) {
  FILE* f = std::fopen(path.c_str(), "w");
  // ASSERT_NE returns from writePEM only, not from the test.
  ASSERT_NE(f, nullptr);
  PEM_write_X509(f, id.cert.get());
  // The key follows the certificate in the same file, which is how the identity file carries its
  // key.
  if (withKey) PEM_write_PrivateKey(f, id.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// One TLS exchange on 127.0.0.1: asks for a client certificate, takes any,
// notes the names of the certificates it was shown and answers 200.
class ClientChainServer {
 public:
  ClientChainServer() : identity_(makeTestIdentity("server", nullptr)) {
    // Backlog 1 suffices for the single exchange; the chosen port comes back through port_.
    fd_ = peers::listenOnLoopback(1, &port_);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, identity_.cert.get());
    SSL_CTX_use_PrivateKey(ctx_, identity_.key.get());
    // SSL_VERIFY_PEER makes the server ask for a client certificate. The callback returning 1
    // accepts any chain, since only the names are wanted.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    // The thread starts only after the context is ready.
    thread_ = std::thread([this] { serve(); });
  }
  ~ClientChainServer() {
    // Joins the serving thread before the socket and context are released.
    finish();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Waits for the exchange to end: the names of the certificates shown.
  std::vector<std::string> finish() {
    ::shutdown(fd_, SHUT_RDWR);
    // finish runs from the test and again from the destructor; joinable skips the second join.
    if (thread_.joinable()) thread_.join();
    // Read after the join, so the serving thread no longer writes it.
    return shown_;
  }

 private:
  void serve() {
    pollfd p{fd_, POLLIN, 0};
    // Gives up if no client connects within 20000 ms.
    if (::poll(&p, 1, 20000) != 1) return;
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) == 1) {
      // The server's view of the chain leaves out the client's own certificate.
      if (X509* leaf = SSL_get0_peer_certificate(ssl)) shown_.push_back(commonName(leaf));
      if (STACK_OF(X509)* rest = SSL_get_peer_cert_chain(ssl))
        for (int i = 0; i < sk_X509_num(rest); ++i) shown_.push_back(commonName(sk_X509_value(rest, i)));
      std::string head;
      char buf[1024];
      // Reads until the blank line that ends the request head. A GET sends no body, so the head is
      // all that is read.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      // A fixed two-byte body with Connection: close lets the client reach its end after "ok".
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(c);
  }

  TestIdentity identity_;
  int fd_ = -1;
  int port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::vector<std::string> shown_;
  std::thread thread_;
};

}  // namespace

// The chain is root, upper, lower, client, and the identity file holds the client certificate with
// its key. Given only that file, the server should see just "client". Given lower.pem and
// upper.pem as well, it should see them after it, in that order. Root is never written, so it is
// never sent.
TEST(ClientCertificates, TheIdentityGoesOutWithEveryFurtherCertificate) {
  platform::testutil::TempDir dir;
  const TestIdentity root = makeTestIdentity("root", nullptr);
  const TestIdentity upper = makeTestIdentity("upper", &root);
  const TestIdentity lower = makeTestIdentity("lower", &upper);
  const TestIdentity client = makeTestIdentity("client", &lower);
  writePEM(dir.path() / "client.pem", client, /*withKey=*/true);
  writePEM(dir.path() / "lower.pem", lower, false);
  writePEM(dir.path() / "upper.pem", upper, false);
  const std::string identity = dir.path() / "client.pem";

  struct Case {
    std::vector<std::string> certificates;
    std::vector<std::string> shown;
  } cases[] = {
      {{identity}, {"client"}},
      {{identity, dir.path() / "lower.pem", dir.path() / "upper.pem"}, {"client", "lower", "upper"}},
  };
  for (const auto& c : cases) {
    // A fresh server per case, since each serves one exchange.
    ClientChainServer server;
    HttpReadStream stream(HttpRequestMessage{"GET", server.url(), "HTTP/1.1", {}});
    platform::net::HttpSSLSettings ssl;
    ssl.validatesCertificateChain = false;
    ssl.allowsAnyRoot = true;
    ssl.checksPeerName = false;
    ssl.certificates = c.certificates;
    stream.setSSLSettings(ssl);
    bool done = false;
    bool ended = false;
    stream.setClient(
        [&](HttpReadStream::Event e) {
          uint8_t buf[256];
          while (stream.hasBytesAvailable()) stream.read(buf, sizeof buf);
          if (e == HttpReadStream::EndEncountered) ended = true;
          if (e == HttpReadStream::EndEncountered || e == HttpReadStream::ErrorOccurred) done = true;
        },
        platform::RunLoop::currentShared());
    ASSERT_TRUE(stream.open());
    ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return done; }, 20));
    // On failure, the stream's error text is printed.
    EXPECT_TRUE(ended) << (stream.error() ? stream.error()->localizedDescription() : "");
    stream.close();
    // finish joins the server before its list is compared.
    EXPECT_EQ(c.shown, server.finish()) << c.certificates.size() << " files";
  }
}
