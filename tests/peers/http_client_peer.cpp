#include "tests/peers/http_client_peer.h"

#include <httplib.h>
#include <strings.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace peers {
namespace {

std::string gzipOf(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Strict: the whole body must be one complete gzip member.
[[maybe_unused]] bool gunzip(const std::string& in, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, 31) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[65536];
  int status;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    status = inflate(&z, Z_NO_FLUSH);
    out->append(buf, sizeof buf - z.avail_out);
  } while (status == Z_OK);
  const bool ok = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return ok;
}

std::string jsonEscape(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += static_cast<char>(c);
    } else if (c < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else {
      o += static_cast<char>(c);
    }
  }
  return o;
}

}  // namespace

struct HttpClientPeer::Impl {
  mutable std::mutex mu;
  std::condition_variable released;
  bool releasing = false;
  std::map<std::string, Script> scripts;
  std::vector<Received> received;
};

HttpClientPeer::HttpClientPeer() : impl_(std::make_shared<Impl>()) {}

HttpClientPeer::~HttpClientPeer() { releaseStalled(); }

void HttpClientPeer::setScript(const std::string& path, Script script) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->scripts[path] = std::move(script);
}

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
  std::shared_ptr<Impl> impl = impl_;
  auto handler = [impl, &log](const httplib::Request& req, httplib::Response& res) {
    Received seen;
    seen.method = req.method;
    seen.path = req.path;
    for (const auto& [k, v] : req.headers) seen.headers.emplace(k, v);
    seen.body = req.body;
    seen.remotePort = req.remote_port;
    seen.inflatedBody = req.body;
    const std::string encoding = req.get_header_value("Content-Encoding");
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
    log.write("{\"method\":\"" + jsonEscape(seen.method) + "\",\"path\":\"" + jsonEscape(seen.path) +
              "\",\"bodySize\":" + std::to_string(seen.body.size()) +
              ",\"checks\":{\"body\":" + (seen.bodyValid ? "true" : "false") + "}}");

    Script script;
    bool scripted = false;
    {
      std::unique_lock<std::mutex> lock(impl->mu);
      impl->received.push_back(seen);
      if (auto it = impl->scripts.find(req.path); it != impl->scripts.end()) {
        script = it->second;
        scripted = true;
      }
      if (script.stall) impl->released.wait(lock, [&] { return impl->releasing; });
    }
    if (!seen.bodyValid) {
      res.status = 400;
      res.set_content("body did not inflate", "text/plain");
      return;
    }
    if (!scripted) {
      res.status = 200;
      res.set_content(seen.inflatedBody, "application/octet-stream");
      return;
    }
    if (script.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script.delayMs));
    res.status = script.status;
    // A scripted Content-Type replaces the default one rather than doubling it.
    std::string contentType = "application/octet-stream";
    for (const auto& [k, v] : script.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0) contentType = v;
      else res.set_header(k, v);
    }
    if (!script.keepAlive) res.set_header("Connection", "close");
    auto body = std::make_shared<std::string>(script.gzip ? gzipOf(script.body) : script.body);
    if (script.gzip) res.set_header("Content-Encoding", "gzip");
    if (script.reset) {
      const size_t half = body->size() / 2;
      res.set_content_provider(body->size(), contentType,
                               [body, half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= half) return false;  // drops the connection
                                 sink.write(body->data() + offset, half - offset);
                                 return true;
                               });
    } else if (script.chunked) {
      const size_t step = std::max<size_t>(script.chunkSize, 1);
      res.set_chunked_content_provider(contentType,
                                       [body, step](size_t offset, httplib::DataSink& sink) {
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
  server.set_tcp_nodelay(true);
  server.Get(R"(.*)", handler);
  server.Post(R"(.*)", handler);
  server.Put(R"(.*)", handler);
  server.Delete(R"(.*)", handler);
  server.Options(R"(.*)", handler);
  server.Patch(R"(.*)", handler);
}

}  // namespace peers
