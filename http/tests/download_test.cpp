// Bodies written to a file: plain, inflated at the end or while arriving,
// over an existing file, resumed with Range; and upload progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/deflate.h"
#include "tests/peers/http_client_peer.h"

namespace fs = std::filesystem;
using peers::HttpClientPeer;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sample(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

// gzip of `n` zero bytes, made a piece at a time.
std::string gzipOfZeros(size_t n) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::string out;
  unsigned char buffer[1 << 16];
  size_t left = n;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const size_t piece = std::min(left, zeros.size());
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(piece);
    left -= piece;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The process's peak resident memory (kB), and a fresh start for it.
long peakResidentKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

class Downloads : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  std::string header(size_t i, const std::string& name) {
    auto got = server.peer().received();
    auto it = got.at(i).headers.find(name);
    return it == got.at(i).headers.end() ? "<none>" : it->second;
  }
  platform::testutil::TempDir dir;
  peers::HttpClientPeerServer server;
};

}  // namespace

// Whichever way the body is inflated, the destination ends up holding exactly
// the body, whatever it held before, and no temporary file stays behind.
TEST_F(Downloads, DestinationIsReplacedInEveryMode) {
  const std::string text = sample(70000);
  server.peer().setScript("/plain", {.body = text, .chunked = true});
  server.peer().setScript("/gz", {.body = text, .chunked = true, .chunkSize = 700, .gzip = true});
  const struct {
    const char* path;
    bool waitToInflate;
  } cases[] = {{"/plain", true}, {"/gz", true}, {"/gz", false}};
  for (const auto& c : cases) {
    const fs::path dest = dir.path() / "out.txt";
    std::ofstream(dest) << "an older and longer file that must not survive in any part" << std::string(80000, '!');
    const fs::path temp = dir.path() / "partial";
    const fs::path inflated = dir.path() / "inflated";
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + c.path);
    r->setDownloadDestinationPath(dest.string());
    r->setTemporaryFileDownloadPath(temp.string());
    r->setTemporaryUncompressedDataDownloadPath(inflated.string());
    r->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << c.path << " " << r->error()->localizedDescription();
    EXPECT_TRUE(readFile(dest) == text) << c.path << " wait " << c.waitToInflate;
    EXPECT_FALSE(fs::exists(temp)) << c.path;
    EXPECT_FALSE(fs::exists(inflated)) << c.path;
    EXPECT_TRUE(r->rawResponseData().empty());
  }
}

// Inflating while the body arrives, in memory; a body that claims gzip but
// is not fails with the compression code, in memory or on the way to a file.
TEST_F(Downloads, StreamedInflateAndBrokenGzip) {
  const std::string text = sample(50000);
  server.peer().setScript("/gz", {.body = text, .chunked = true, .chunkSize = 333, .gzip = true});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/gz");
  r->setShouldWaitToInflateCompressedResponses(false);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_TRUE(r->responseString() == text);

  server.peer().setScript("/liar", {.headers = {{"Content-Encoding", "gzip"}}, .body = sample(3000)});
  for (bool toFile : {false, true}) {
    auto bad = GH_HTTPRequest::requestWithURL(server.baseURL() + "/liar");
    bad->setShouldWaitToInflateCompressedResponses(toFile);
    if (toFile) bad->setDownloadDestinationPath((dir.path() / "bad").string());
    bad->startSynchronous();
    ASSERT_TRUE(bad->error()) << toFile;
    EXPECT_EQ(bad->error()->code, 11) << toFile;
  }
}

// A body that says gzip must be one whole gzip stream: cut short (most of it
// inflates) or not gzip at all, it fails with the compression code in every
// mode (kept for later, inflated on the way, handed to a listener, written to
// a file), and no file is left at the destination or beside it.
TEST_F(Downloads, ACutOrFalseGzipBodyFailsInEveryMode) {
  const std::string whole = peers::deflated(sample(20000), 31);
  server.peer().setScript("/cut", {.headers = {{"Content-Encoding", "gzip"}}, .body = whole.substr(0, whole.size() / 2)});
  server.peer().setScript("/false", {.headers = {{"Content-Encoding", "gzip"}}, .body = sample(3000)});
  enum class Goes { Memory, Listener, File };
  for (const char* path : {"/cut", "/false"}) {
    for (Goes goes : {Goes::Memory, Goes::Listener, Goes::File}) {
      for (bool waitToInflate : {true, false}) {
        SCOPED_TRACE(std::string(path) + " to " + std::to_string(static_cast<int>(goes)) + " wait " +
                     std::to_string(waitToInflate));
        const fs::path dest = dir.path() / "out.txt";
        auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
        r->setShouldWaitToInflateCompressedResponses(waitToInflate);
        if (goes == Goes::Listener) r->setDataReceivedBlock([](const platform::Data&) {});
        if (goes == Goes::File) {
          r->setDownloadDestinationPath(dest.string());
          r->setTemporaryFileDownloadPath((dir.path() / "partial").string());
          r->setTemporaryUncompressedDataDownloadPath((dir.path() / "inflated").string());
        }
        bool finished = false;
        r->setCompletionBlock([&] { finished = true; });
        r->startSynchronous();
        EXPECT_EQ(r->error().value_or(platform::Error{}).code, GH_CompressionError);
        EXPECT_FALSE(finished);
        EXPECT_TRUE(fs::is_empty(dir.path()));
      }
    }
  }
}

// A partial file is continued with "Range: bytes=N-" when the server honours
// it; a server that sends the whole body again gets a fresh file, not the
// body glued to the old part.
TEST_F(Downloads, ResumeWithRangeOrStartAfresh) {
  const std::string text = sample(40000);
  const struct {
    bool serverHonoursRange;
  } cases[] = {{true}, {false}};
  size_t asked = 0;
  for (const auto& c : cases) {
    server.peer().setScript("/big", {.body = text, .ranges = c.serverHonoursRange});
    const fs::path dest = dir.path() / "big";
    const fs::path temp = dir.path() / "big.part";
    std::ofstream(temp, std::ios::binary) << text.substr(0, 15000);
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/big");
    r->setDownloadDestinationPath(dest.string());
    r->setTemporaryFileDownloadPath(temp.string());
    r->setAllowResumeForFileDownloads(true);
    uint64_t lastTotal = 0, sum = 0;
    int64_t downloadSize = 0;
    r->setBytesReceivedBlock([&](uint64_t size, uint64_t total) {
      sum += size;
      lastTotal = total;
    });
    r->setDownloadSizeIncrementedBlock([&](int64_t amount) { downloadSize += amount; });
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(header(asked++, "Range"), "bytes=15000-");
    EXPECT_EQ(r->responseStatusCode(), c.serverHonoursRange ? 206 : 200);
    EXPECT_TRUE(readFile(dest) == text) << "ranges " << c.serverHonoursRange;
    EXPECT_FALSE(fs::exists(temp));
    // The part on disk counts while it is continued, not once it is thrown away.
    EXPECT_EQ(downloadSize, static_cast<int64_t>(text.size())) << "ranges " << c.serverHonoursRange;
    if (c.serverHonoursRange) {
      EXPECT_EQ(lastTotal, text.size());
      EXPECT_EQ(sum, text.size());  // the part on disk counts as received
    }
  }
}

// Upload progress on a real connection, once straight through and once sent
// again after a challenge: whatever the platform's send buffer held, the
// bytes reported sent add up to the upload size, and the indicator stays
// within 0 to 1 and ends full.
TEST_F(Downloads, UploadProgressAddsUpToTheUploadSize) {
  struct Indicator : GH_ProgressDelegate {
    void setProgress(float p) override { values.push_back(p); }
    void requestDidSendBytes(GH_HTTPRequest*, int64_t n) override { sent += n; }
    void requestIncrementUploadSizeBy(GH_HTTPRequest*, int64_t n) override { size += n; }
    std::vector<float> values;
    int64_t sent = 0, size = 0;
  };
  const std::string body = sample(3000000);
  HttpClientPeer::Script guarded;
  guarded.body = "ok";
  guarded.auth = HttpClientPeer::Script::Auth{.scheme = "Basic", .user = "ann", .password = "pw"};
  server.peer().setScript("/guarded", guarded);
  for (const char* path : {"/echo", "/guarded"}) {
    SCOPED_TRACE(path);
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->appendPostData(platform::Data(body.begin(), body.end()));
    r->setUsername("ann");
    r->setPassword("pw");
    r->setShouldPresentCredentialsBeforeChallenge(false);
    Indicator indicator;
    r->setUploadProgressDelegate(&indicator);
    int64_t blockSent = 0, blockSize = 0;
    r->setBytesSentBlock([&](int64_t amount, uint64_t total) {
      blockSent += amount;
      EXPECT_EQ(total, body.size());
    });
    r->setUploadSizeIncrementedBlock([&](int64_t amount) { blockSize += amount; });
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(blockSize, indicator.size);
    EXPECT_EQ(blockSent, indicator.sent);
    EXPECT_EQ(indicator.sent, indicator.size);
    EXPECT_GT(indicator.size, 0);
    EXPECT_LE(indicator.size, static_cast<int64_t>(body.size()));
    ASSERT_FALSE(indicator.values.empty());
    for (float v : indicator.values) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(indicator.values.back(), 1.0f);
    if (std::string(path) == "/echo") {
      EXPECT_TRUE(r->responseString() == body);
    }
  }
  ASSERT_EQ(server.peer().received().size(), 3u);
}

// A small gzip body that inflates far past the cap, to a file: refused at the
// cap, inflated a buffer at a time on the way rather than held whole, and
// nothing of it left behind.
TEST_F(Downloads, AGzipBombIsRefusedAtTheCapWithoutFillingMemory) {
  const std::string bomb = gzipOfZeros(size_t{256} << 20);
  server.peer().setScript("/bomb", {.headers = {{"Content-Encoding", "gzip"}}, .body = bomb});
  for (bool waitToInflate : {true, false}) {
    SCOPED_TRACE(waitToInflate);
    const fs::path dest = dir.path() / "bomb";
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/bomb");
    r->setDownloadDestinationPath(dest.string());
    r->setShouldWaitToInflateCompressedResponses(waitToInflate);
    r->setMaximumDownloadSize(64u << 20);
    resetPeakResident();
    const long before = peakResidentKB();
    r->startSynchronous();
    const long grown = peakResidentKB() - before;
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_ResponseTooLargeErrorType);
    // A sanitizer's allocator keeps what is freed aside for a while: the
    // figure says nothing there.
    if (!kSanitized) {
      EXPECT_LT(grown, 32 * 1024) << "kB";
    }
    EXPECT_FALSE(fs::exists(dest));
  }
}
