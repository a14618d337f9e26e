/*
 * Serves an HTTP test peer under "/hostile/<word>" whose answers misbehave on purpose: an endless
 * chunked body, a gzip stream that inflates far beyond its size on the wire, a body dripped one
 * byte at a time, a large incompressible PNG, ad pages whose scripts loop, reload or flood the
 * page, and a request left unanswered. One shared Impl holds the byte and request counters and a
 * stop flag. shutdown sets the flag and wakes every pause, so streaming providers and the silent
 * handler return. The bomb and the picture are built once, on first use, and reused by every later
 * request.
 */
#include "tests/peers/hostile_peer.h"

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "tests/peers/request_line.h"

namespace peers {

// Held through a shared_ptr by the peer and by every handler and content provider, so it stays
// alive while httplib still runs a provider.
struct HostilePeer::Impl {
  std::mutex mu;
  std::condition_variable stop;
  bool stopping = false;
  // Atomic because handlers add to these on httplib worker threads while tests read them without
  // taking the mutex.
  std::atomic<size_t> sent{0};
  std::atomic<int> requests{0};

  // Waits up to `ms`; false when the peer is stopping.
  bool pause(int ms) {
    std::unique_lock<std::mutex> lock(mu);
    stop.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    return !stopping;
  }
  bool stopped() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }
};

const std::string& HostilePeer::gzipBomb() {
  // 1 MB of zeros deflated after a full flush comes out the same each time,
  // so the stream is built from one such piece instead of deflating 1 GB.
  static const std::string bomb = [] {
    constexpr size_t kPiece = size_t{1} << 20;
    const std::string zeros(kPiece, '\0');
    z_stream z{};
    // Window bits 31 (15 plus 16) make zlib write a gzip header and expect a gzip trailer.
    deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    auto flushPiece = [&] {
      // The output buffer is as large as the input, which is ample for flushed zeros; the unused
      // tail is cut off using avail_out.
      std::string out(kPiece, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(zeros.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FULL_FLUSH);
      out.resize(out.size() - z.avail_out);
      return out;
    };
    const std::string first = flushPiece();  // with the gzip header
    // Only the first flush carries the header. A full flush resets the compressor's history, so
    // this second piece does not depend on earlier data and can be repeated as it is.
    const std::string piece = flushPiece();
    deflateEnd(&z);
    // The count includes the first piece, which is why both loops start at 1.
    const size_t pieces = kBombInflatedSize / kPiece;
    std::string out = first;
    out.reserve(first.size() + piece.size() * pieces + 16);
    for (size_t i = 1; i < pieces; ++i) out += piece;
    out += std::string("\x03\x00", 2);  // the last block: fixed codes, empty
    // The trailer's CRC comes from one piece's CRC combined pieces-1 times. With 3 pieces,
    // combine(combine(c, c, 1 MB), c, 1 MB) equals the CRC of 3 MB of zeros.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    const uLong pieceCrc = crc;
    for (size_t i = 1; i < pieces; ++i) crc = crc32_combine(crc, pieceCrc, static_cast<z_off_t>(kPiece));
    // The gzip size field holds the length modulo 2^32, hence the mask. The CRC and then the size
    // are written least significant byte first.
    const uint32_t size = static_cast<uint32_t>(kBombInflatedSize & 0xFFFFFFFFu);
    for (uint32_t v : {static_cast<uint32_t>(crc), size})
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }();
  return bomb;
}

const std::string& HostilePeer::noisePicture() {
  static const std::string png = [] {
    constexpr uint32_t kWidth = 640, kHeight = 480;
    // PNG lengths, dimensions and CRCs are big-endian.
    auto be32 = [](uint32_t v) {
      std::string out;
      for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
      return out;
    };
    auto chunk = [&be32](const std::string& type, const std::string& data) {
      const std::string body = type + data;
      // The chunk CRC covers the type and the data but not the length field.
      const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
      return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    // Rows of RGBA noise (a fixed sequence), each after its filter byte.
    std::string raw;
    // Each row is one filter byte of 0 followed by 4 bytes per pixel: 640 × 4 + 1 = 2561 bytes,
    // times 480 rows = 1,229,280 bytes.
    raw.reserve((kWidth * 4 + 1) * kHeight);
    // A xorshift generator with a fixed seed, so the picture is the same bytes on every run.
    uint32_t x = 2463534242u;
    for (uint32_t row = 0; row < kHeight; ++row) {
      raw += '\0';
      for (uint32_t i = 0; i < kWidth * 4; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        raw += static_cast<char>(x & 0xFF);
      }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), Z_NO_COMPRESSION);
    packed.resize(size);
    const std::string header = be32(kWidth) + be32(kHeight) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
  }();
  return png;
}

// Returns nullopt for an unknown name, which the handler turns into a 404. `base` is the origin
// that the "pictures" script loads images from.
std::optional<std::string> HostilePeer::creative(const std::string& name, const std::string& base) {
  std::string script;
  if (name == "reload") {
    script = "setTimeout(function () { location.reload(); }, 0);";
  } else if (name == "selfnav") {
    script = "window.onload = function () { location.href = location.href; };";
  } else if (name == "deepchain") {
    script = "setTimeout(function () { var root = {}, p = root; for (var i = 0; i < 1000000; i++) { p.a = {}; p = p.a; } }, 100);";
  } else if (name == "vibrate") {
    script = "setTimeout(function () { for (var i = 0; i < 50; i++) location.href = 'kmsg://ad/vibrate'; }, 100);";
  } else if (name == "pictures") {
    script = "setTimeout(function () { var d = document.getElementById('hostile'); for (var i = 0; i < 300; i++) {"
             " var im = new Image(); im.src = '" + base + "/hostile/picture?' + i; d.appendChild(im); } }, 100);";
  } else if (name == "busy") {
    script = "setTimeout(function () { for (;;) {} }, 3000);";
  } else if (name == "append") {
    script = "setTimeout(function () { var d = document.getElementById('hostile');"
             " for (var i = 0; i < 1000000; i++) d.appendChild(document.createElement('span')); }, 100);";
  } else if (name == "timers") {
    script = "var n = 0; function tick() { document.getElementById('hostile').firstChild.data = 'Hostile ad: timers ' +"
             " ++n; setTimeout(tick, 0); } setTimeout(tick, 100);";
  } else {
    return std::nullopt;
  }
  // Each script finds the div with id "hostile"; "timers" rewrites that div's first text node.
  return "<!DOCTYPE html><html><head><script src=\"mraid.js\"></script></head><body style=\"margin:0\">"
         "<div id=\"hostile\" style=\"width:320px;height:50px;background:#c33;color:#fff\">Hostile ad: " +
         name + "</div><script>" + script + "</script></body></html>";
}

HostilePeer::HostilePeer() : impl_(std::make_shared<Impl>()) {}
// Stopping here ends any provider or silent handler still waiting on this peer.
HostilePeer::~HostilePeer() { shutdown(); }

void HostilePeer::shutdown() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stop.notify_all();
}

size_t HostilePeer::bytesSent() const { return impl_->sent; }
int HostilePeer::requestCount() const { return impl_->requests; }

void HostilePeer::mount(httplib::Server& server, RequestLog& log) {
  // The lambdas copy this shared_ptr so Impl outlives the peer. `log` is captured by reference, so
  // it must outlive the server's handlers.
  std::shared_ptr<Impl> impl = impl_;
  auto handler = [impl, &log](const httplib::Request& req, httplib::Response& res) {
    ++impl->requests;
    // matches[1] is the lowercase word right after "/hostile/"; everything after that word is
    // ignored here, except by "page".
    const std::string what = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    Checks checks;
    if (what == "endless") {
      checks.emplace_back("answer", "endless chunked body");
      log.write(requestLine("hostile", req, checks));
      // Writes 64 KiB per call until shutdown or until the sink refuses a write, for example after
      // the client closes the connection.
      res.set_chunked_content_provider("application/octet-stream", [impl](size_t, httplib::DataSink& sink) {
        static const std::string block(64 * 1024, 'x');
        if (impl->stopped() || !sink.write(block.data(), block.size())) return false;
        impl->sent += block.size();
        return true;
      });
      return;
    }
    if (what == "bomb") {
      const std::string accepted = req.get_header_value("Accept-Encoding");
      // Only a client that accepts gzip gets the bomb; any other client gets 406.
      const bool takesGzip = accepted.find("gzip") != std::string::npos;
      checks.emplace_back("accept-encoding", takesGzip ? "gzip" : "no gzip");
      log.write(requestLine("hostile", req, checks));
      if (!takesGzip) {
        res.status = 406;
        return;
      }
      const std::string& bomb = gzipBomb();
      res.set_header("Content-Encoding", "gzip");
      res.set_content_provider(bomb.size(), "application/octet-stream",
                               [impl, &bomb](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // httplib asks for slices by offset and length; the min keeps the
                                 // last slice within the string.
                                 const size_t n = std::min(length, bomb.size() - offset);
                                 if (impl->stopped() || !sink.write(bomb.data() + offset, n)) return false;
                                 impl->sent += n;
                                 return true;
                               });
      return;
    }
    if (what == "drip") {
      int every = 1000;
      // atoi gives 0 for text that is not a number, which the clamp raises to 1 ms; values above
      // 60000 become 60000.
      if (req.has_param("every_ms")) every = std::clamp(std::atoi(req.get_param_value("every_ms").c_str()), 1, 60000);
      checks.emplace_back("answer", "one byte every " + std::to_string(every) + " ms");
      log.write(requestLine("hostile", req, checks));
      res.set_chunked_content_provider("application/octet-stream", [impl, every](size_t, httplib::DataSink& sink) {
        if (!impl->pause(every) || !sink.write("x", 1)) return false;
        impl->sent += 1;
        return true;
      });
      return;
    }
    if (what == "picture") {
      checks.emplace_back("answer", "a picture of noise");
      log.write(requestLine("hostile", req, checks));
      res.set_content(noisePicture(), "image/png");
      // The counter adds the picture's size even though httplib may not manage to deliver all of
      // it.
      impl->sent += noisePicture().size();
      return;
    }
    if (what == "page") {
      // The last path segment names the creative, so "/hostile/page/reload" serves "reload".
      const std::string page = req.path.substr(req.path.rfind('/') + 1);
      const auto html = creative(page, "http://" + req.get_header_value("Host"));
      checks.emplace_back("page", html ? page : "unknown");
      log.write(requestLine("hostile", req, checks));
      if (!html) {
        res.status = 404;
        return;
      }
      res.set_content(*html, "text/html");
      impl->sent += html->size();
      return;
    }
    if (what == "silent") {
      checks.emplace_back("answer", "none");
      log.write(requestLine("hostile", req, checks));
      // Holds the worker thread with no reply until shutdown; the 503 is set only after that.
      while (impl->pause(1000)) {
      }
      res.status = 503;
      return;
    }
    checks.emplace_back("path", "unknown");
    log.write(requestLine("hostile", req, checks));
    res.status = 404;
  };
  const char* pattern = R"(/hostile/([a-z]+).*)";
  // The same handler answers GET, POST, PUT and DELETE.
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Delete(pattern, handler);
}

}  // namespace peers
