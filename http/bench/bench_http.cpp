// Request rate and download speed of the HTTP client on loopback against the
// fake server, beside the curl command-line tool's own figures against the
// same server in the same run (same number of requests, keep-alive on both):
// "http ours_rps: X curl_rps: Y ours_mb_s: A curl_mb_s: B".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "http/GH_HTTPRequest.h"
#include "tests/peers/http_client_peer.h"

namespace {

double seconds(const std::function<void()>& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One curl process fetching `url` `count` times over one kept-alive connection.
double curlSeconds(const std::string& url, int count) {
  const auto config = std::filesystem::temp_directory_path() / ("bench_http_" + std::to_string(::getpid()) + ".cfg");
  {
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  const std::string command = "curl --silent --fail --config " + config.string();
  int rc = 0;
  const double s = seconds([&] { rc = std::system(command.c_str()); });
  std::filesystem::remove(config);
  if (rc != 0) {
    fprintf(stderr, "curl failed (%d)\n", rc);
    std::exit(1);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int downloads = 5;
  const size_t bigSize = 20u << 20;

  peers::HttpClientPeerServer server;
  server.peer().setScript("/small", {.body = std::string(100, 's')});
  server.peer().setScript("/big", {.body = std::string(bigSize, 'b')});
  const std::string small = server.baseURL() + "/small";
  const std::string big = server.baseURL() + "/big";

  auto fetch = [](const std::string& url, size_t expected) {
    auto r = GH_HTTPRequest::requestWithURL(url);
    r->setAllowCompressedResponse(false);
    r->startSynchronous();
    if (r->error() || r->totalBytesRead() != expected) {
      fprintf(stderr, "request failed: %s\n", r->error() ? r->error()->localizedDescription().c_str() : "short body");
      std::exit(1);
    }
  };

  fetch(small, 100);  // warm the connection, as curl's first request does
  // The best of three rounds of each, so a busy machine disturbs both alike.
  double ours = 1e9, oursBig = 1e9, curl = 1e9, curlBig = 1e9;
  for (int round = 0; round < 3; ++round) {
    ours = std::min(ours, seconds([&] {
      for (int i = 0; i < requests; ++i) fetch(small, 100);
    }));
    oursBig = std::min(oursBig, seconds([&] {
      for (int i = 0; i < downloads; ++i) fetch(big, bigSize);
    }));
    curl = std::min(curl, curlSeconds(small, requests));
    curlBig = std::min(curlBig, curlSeconds(big, downloads));
  }

  const double mb = static_cast<double>(bigSize) * downloads / 1e6;
  printf("http ours_rps: %.0f curl_rps: %.0f ours_mb_s: %.1f curl_mb_s: %.1f\n", requests / ours, requests / curl,
         mb / oursBig, mb / curlBig);
  return 0;
}
