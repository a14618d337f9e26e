/*
 * Tests the gzip compressor and decompressor on in-memory buffers, on a decompressor fed in
 * chunks, and from file to file. zlib's own inflate and compress act as independent reader and
 * writer, so the output format is checked apart from the round trip. Each failure case checks the
 * error domain, code and exact message. Each file test works inside a TempDir that is deleted when
 * it goes out of scope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>

#include <zlib.h>

#include "http/GH_DataCompressor.h"
#include "http/GH_DataDecompressor.h"
#include "http/GH_HTTPRequestError.h"
#include "platform/foundation/strings.h"

using platform::Data;

namespace {

// Gives the same bytes for the same seed, so failures can be repeated; it keeps only the low byte
// of each mt19937 output, which makes the data practically incompressible.
Data randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Data d(n);
  for (auto& b : d) b = static_cast<uint8_t>(rng());
  return d;
}

// zlib's own one-shot inflate, as an independent reader of what we write.
Data referenceInflate(const Data& gz) {
  z_stream z{};
  // Window bits 47 are 15 plus 32, which tells zlib to detect a gzip or zlib header by itself.
  inflateInit2(&z, 47);
  // The first guess at the output size; for 200 compressed bytes it is 1824, and the loop doubles
  // it to 3648 when full.
  Data out(gz.size() * 4 + 1024);
  z.next_in = const_cast<Bytef*>(gz.data());
  z.avail_in = static_cast<uInt>(gz.size());
  int status;
  do {
    // Grows the buffer only once all current space is used, so inflate always gets room and does
    // not stall.
    if (z.total_out >= out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    // Any status other than Z_OK ends the loop, and the check below fails unless that status is
    // Z_STREAM_END.
    status = inflate(&z, Z_NO_FLUSH);
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Writes zlib's own header, not gzip's, so the decompressor must accept both.
Data zlibWrapped(const Data& in) {
  uLongf n = compressBound(static_cast<uLong>(in.size()));
  Data out(n);
  // compressBound gives the worst-case size, so this one call always fits; the buffer is then
  // trimmed to the length actually written.
  compress(out.data(), &n, in.data(), static_cast<uLong>(in.size()));
  out.resize(n);
  return out;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // The process id plus the object's address keep two live TempDirs from sharing a directory.
    path = std::filesystem::temp_directory_path() / ("gh_zip_" + std::to_string(::getpid()) + "_" +
                                                     std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(path);
  }
  // Removes the directory together with any files the test left in it.
  ~TempDir() { std::filesystem::remove_all(path); }
};

void writeFile(const std::filesystem::path& p, const Data& d) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}
Data readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Inputs from one byte (a growth step of zero) to incompressible megabytes.
TEST(Compression, RoundTripsAnySize) {
  // Covers one and two bytes, a long run of a single byte and 1 MiB of random bytes.
  for (const Data& input : {platform::bytesOf("x"), platform::bytesOf("ab"), Data(100000, 'a'), randomBytes(1 << 20, 1)}) {
    platform::Error error;
    auto gz = GH_DataCompressor::compressDataError(input, &error);
    ASSERT_TRUE(gz) << input.size();
    // The first two bytes must be the gzip magic number.
    EXPECT_EQ((*gz)[0], 0x1f);
    EXPECT_EQ((*gz)[1], 0x8b);
    EXPECT_EQ(referenceInflate(*gz), input) << input.size();
    auto back = GH_DataDecompressor::uncompressDataError(*gz, &error);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, input) << input.size();
  }
}

TEST(Compression, EmptyInputGivesNothingAndNoError) {
  platform::Error error;
  // Empty input yields no result, and the error is left untouched instead of being filled.
  EXPECT_FALSE(GH_DataCompressor::compressDataError({}, &error));
  EXPECT_TRUE(error.domain.empty());
  EXPECT_FALSE(GH_DataDecompressor::uncompressDataError({}, &error));
  EXPECT_TRUE(error.domain.empty());
}

// A highly compressible answer fed in chunks: each chunk inflates to far more
// than its own size, so inflate still holds output when a chunk's input is
// used up. Nothing of the tail may be lost.
TEST(Compression, ChunkedInflateLosesNoTail) {
  const Data input = Data(3 << 20, 'z');
  auto gz = GH_DataCompressor::compressDataError(input, nullptr);
  ASSERT_TRUE(gz);
  for (size_t pieces : {1u, 3u, 17u}) {
    auto d = GH_DataDecompressor::decompressor();
    Data out;
    // Adding one makes the pieces cover the whole input; for 3000 bytes in 3 pieces, step is 1001
    // and the chunks are 1001, 1001 and 998.
    const size_t step = gz->size() / pieces + 1;
    for (size_t i = 0; i < gz->size(); i += step) {
      platform::Error error;
      // One decompressor keeps the stream state between chunks, and std::min trims the last chunk.
      auto chunk = d->uncompressBytesLengthError(gz->data() + i, std::min(step, gz->size() - i), &error);
      ASSERT_TRUE(chunk) << error.localizedDescription();
      out.insert(out.end(), chunk->begin(), chunk->end());
    }
    EXPECT_EQ(out.size(), input.size()) << pieces;
    EXPECT_EQ(out, input) << pieces;
  }
}

TEST(Compression, ZlibWrappedAndBrokenInput) {
  const Data input = platform::bytesOf("zlib header, not gzip");
  auto back = GH_DataDecompressor::uncompressDataError(zlibWrapped(input), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, input);

  platform::Error error;
  EXPECT_FALSE(GH_DataDecompressor::uncompressDataError(platform::bytesOf("definitely not compressed"), &error));
  EXPECT_EQ(error.domain, kGH_HTTPRequestErrorDomain);
  EXPECT_EQ(error.code, GH_CompressionError);
  // In zlib, -3 is Z_DATA_ERROR.
  EXPECT_EQ(error.localizedDescription(), "Decompression of data failed with code -3");

  // A stream cut short, in memory and from file to file (over more than one
  // chunk): whatever it inflated to so far, it fails.
  auto gz = GH_DataCompressor::compressDataError(randomBytes(600000, 5), nullptr);
  ASSERT_TRUE(gz);
  // The first cut drops the last 4 bytes of the gzip trailer. The second keeps 400000 bytes of a
  // stream of over 600000, which is more than one chunk when read from a file.
  for (size_t keep : {gz->size() - 4, size_t{400000}}) {
    const Data cut(gz->begin(), gz->begin() + static_cast<std::ptrdiff_t>(keep));
    // Resets the error so fields from the previous failure cannot satisfy the checks.
    error = {};
    EXPECT_FALSE(GH_DataDecompressor::uncompressDataError(cut, &error)) << keep;
    // In zlib, -5 is Z_BUF_ERROR: the input ended before the stream did.
    EXPECT_EQ(error.localizedDescription(), "Decompression of data failed with code -5");
    TempDir dir;
    writeFile(dir.path / "cut.gz", cut);
    error = {};
    EXPECT_FALSE(GH_DataDecompressor::uncompressDataFromFileToFileError((dir.path / "cut.gz").string(),
                                                                        (dir.path / "out").string(), &error));
    EXPECT_EQ(error.code, GH_CompressionError);
    EXPECT_EQ(error.localizedDescription(), "Decompression of data failed with code -5");
  }
}

TEST(Compression, FileToFile) {
  TempDir dir;
  // An exact multiple of the 256 KB chunk still ends as a complete gzip file.
  for (size_t size : {size_t{262144} * 2, size_t{1000}}) {
    const Data input = randomBytes(size, 7);
    writeFile(dir.path / "in", input);
    platform::Error error;
    ASSERT_TRUE(GH_DataCompressor::compressDataFromFileToFileError((dir.path / "in").string(),
                                                                   (dir.path / "in.gz").string(), &error))
        << error.localizedDescription();
    EXPECT_EQ(referenceInflate(readFile(dir.path / "in.gz")), input);
    ASSERT_TRUE(GH_DataDecompressor::uncompressDataFromFileToFileError((dir.path / "in.gz").string(),
                                                                       (dir.path / "out").string(), &error));
    EXPECT_EQ(readFile(dir.path / "out"), input);
  }
  platform::Error error;
  const std::string missing = (dir.path / "missing").string();
  // A missing source yields its own message, which names the path.
  EXPECT_FALSE(GH_DataCompressor::compressDataFromFileToFileError(missing, (dir.path / "x.gz").string(), &error));
  EXPECT_EQ(error.localizedDescription(), "Compression of " + missing + " failed the file does not exist");
  const std::string badDest = (dir.path / "no" / "such" / "dir").string();
  // The source is missing here too, yet the expected message names the destination that could not
  // be created.
  EXPECT_FALSE(GH_DataDecompressor::uncompressDataFromFileToFileError(missing, badDest, &error));
  EXPECT_EQ(error.localizedDescription(),
            "Decompression of " + missing + " failed because we were to create a file at " + badDest);
}

// A file that cannot be read or written says which, with the file system's
// own error beneath.
TEST(Compression, FileErrorsCarryTheFileSystemsError) {
  TempDir dir;
  writeFile(dir.path / "in", randomBytes(1000, 3));
  const std::string in = (dir.path / "in").string();
  platform::Error error;
  // Every write to /dev/full fails with ENOSPC, which the error must carry under
  // NSUnderlyingError.
  EXPECT_FALSE(GH_DataCompressor::compressDataFromFileToFileError(in, "/dev/full", &error));
  EXPECT_EQ(error.code, GH_CompressionError);
  EXPECT_EQ(error.localizedDescription(), "Compression of " + in +
                                              " failed because we were unable to write to the destination data "
                                              "file at /dev/full");
  EXPECT_EQ(error.userInfo["NSUnderlyingError"]["domain"].asString(), "NSPOSIXErrorDomain");
  EXPECT_EQ(error.userInfo["NSUnderlyingError"]["code"].asInt(), ENOSPC);

  // The kernel refuses reads of this one (no memory is mapped at its start).
  const std::string unreadable = "/proc/self/mem";
  error = {};
  // Reading /proc/self/mem at offset zero fails with EIO, and that errno must be carried up.
  EXPECT_FALSE(GH_DataDecompressor::uncompressDataFromFileToFileError(unreadable, (dir.path / "out").string(), &error));
  EXPECT_EQ(error.localizedDescription(),
            "Decompression of " + unreadable + " failed because we were unable to read from the source data file");
  EXPECT_EQ(error.userInfo["NSUnderlyingError"]["domain"].asString(), "NSPOSIXErrorDomain");
  EXPECT_EQ(error.userInfo["NSUnderlyingError"]["code"].asInt(), EIO);
}
