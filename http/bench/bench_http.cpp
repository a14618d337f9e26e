// Request rate and download speed of the HTTP client on loopback against the
// fake server, beside the curl command-line tool's own figures against the
// same server in the same run (same number of requests, keep-alive on both):
// "http ours_rps: X curl_rps: Y ours_mb_s: A curl_mb_s: B".
//
//   bench_http [--quick] [REQUESTS]
//
// The large download is bigger than a reply the client keeps in memory, so
// both write it to a file, as a game downloading a large file does. --quick
// makes one short round, only to show that every step still completes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "http/GH_HTTPRequest.h"
#include "tests/peers/http_client_peer.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir;  // removed on the way out, also after a failure

double seconds(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "bench_http: %s\n", why.c_str());
  std::error_code ec;
  if (!workDir.empty()) fs::remove_all(workDir, ec);
  std::exit(1);
}

// One curl process fetching `url` `count` times over one kept-alive connection
// into `output`, checking the size of what each fetch wrote.
double curlSeconds(const fs::path& dir, const std::string& url, int count, const fs::path& output,
                   uintmax_t expected) {
  const fs::path config = dir / "curl.cfg";
  {
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"" << output.string() << "\"\n";
  }
  const std::string command = "curl --silent --fail --config '" + config.string() + "'";
  int rc = 0;
  const double s = seconds([&] { rc = std::system(command.c_str()); });
  std::error_code ec;
  if (rc != 0) fail("curl failed (" + std::to_string(rc) + "): is the curl tool installed?");
  if (fs::file_size(output, ec) != expected) fail("curl wrote a short file");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  int requests = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
      requests = 50;
    } else if (std::atoi(a.c_str()) > 0) {
      requests = std::atoi(a.c_str());
    } else {
      fprintf(stderr, "usage: %s [--quick] [REQUESTS]\n", argv[0]);
      return 2;
    }
  }
  const int downloads = quick ? 1 : 5;
  const int rounds = quick ? 1 : 3;
  constexpr size_t bigSize = 20u << 20;
  static_assert(bigSize > GH_HTTPRequest::kDefaultMaximumResponseSize, "the download goes to a file");

  std::string tmpl = (fs::temp_directory_path() / "bench_http_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) fail("no temporary folder");
  const fs::path dir = tmpl;
  workDir = dir;

  peers::HttpClientPeerServer server;
  server.peer().setScript("/small", {.body = std::string(100, 's')});
  server.peer().setScript("/big", {.body = std::string(bigSize, 'b')});
  const std::string small = server.baseURL() + "/small";
  const std::string big = server.baseURL() + "/big";

  // A fetch kept in memory, or written to `file`.
  auto fetch = [&](const std::string& url, size_t expected, std::optional<fs::path> file = std::nullopt) {
    auto r = GH_HTTPRequest::requestWithURL(url);
    r->setAllowCompressedResponse(false);
    if (file) r->setDownloadDestinationPath(file->string());
    r->startSynchronous();
    if (r->error()) fail("request failed: " + r->error()->localizedDescription());
    std::error_code ec;
    const uintmax_t got = file ? fs::file_size(*file, ec) : r->totalBytesRead();
    if (got != expected) fail("short body from " + url);
  };

  fetch(small, 100);  // warm the connection, as curl's first request does
  // The best of three rounds of each, so a busy machine disturbs both alike.
  double ours = 1e9, oursBig = 1e9, curl = 1e9, curlBig = 1e9;
  for (int round = 0; round < rounds; ++round) {
    ours = std::min(ours, seconds([&] {
      for (int i = 0; i < requests; ++i) fetch(small, 100);
    }));
    oursBig = std::min(oursBig, seconds([&] {
      for (int i = 0; i < downloads; ++i) fetch(big, bigSize, dir / "ours.bin");
    }));
    curl = std::min(curl, curlSeconds(dir, small, requests, dir / "curl-small.bin", 100));
    curlBig = std::min(curlBig, curlSeconds(dir, big, downloads, dir / "curl.bin", bigSize));
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  workDir.clear();

  const double mb = static_cast<double>(bigSize) * downloads / 1e6;
  printf("http ours_rps: %.0f curl_rps: %.0f ours_mb_s: %.1f curl_mb_s: %.1f\n", requests / ours, requests / curl,
         mb / oursBig, mb / curlBig);
  return 0;
}
