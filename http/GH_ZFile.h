#pragma once
// File-to-file gzip compression and decompression, in 256 KB chunks.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>

#include "http/GH_HTTPRequestError.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/value.h"

namespace gh_zfile {

// How much an in-memory output buffer grows by: half the input, but never so
// small that a tiny input (one byte: a step of 0) could stop it growing.
inline size_t growthStep(size_t length) { return std::max<size_t>(length / 2, 256); }

// Hands converted bytes to the destination file; false when writing failed.
using Writer = std::function<bool(const uint8_t* bytes, size_t length)>;

// The file system's own error (errno), carried as an underlying error.
inline platform::Error posixError(int code) { return platform::Error{"NSPOSIXErrorDomain", code, {}}; }

// Shared by both directions: `step` converts one chunk (`last` when it reaches
// the end of the source) and writes what it makes through the writer; false
// with its error set when it fails.
template <typename Step, typename End>
inline bool convertFile(const char* verb, const std::string& source, const std::string& destination,
                        platform::Error* error, Step step, End end) {
  auto fail = [&](const std::string& text, std::optional<int> code) {
    if (!error) return;
    if (code) {
      const platform::Error underlying = posixError(*code);
      *error = GH_makeError(GH_CompressionError, text, &underlying);
    } else {
      *error = GH_makeError(GH_CompressionError, text);
    }
  };
  const std::string readFailure = platform::format(
      "%s of %s failed because we were unable to read from the source data file", verb, source.c_str());
  const std::string writeFailure =
      platform::format("%s of %s failed because we were unable to write to the destination data file at %s", verb,
                       source.c_str(), destination.c_str());
  FILE* out = std::fopen(destination.c_str(), "wb");
  if (!out) {
    fail(platform::format("%s of %s failed because we were to create a file at %s", verb, source.c_str(),
                          destination.c_str()),
         std::nullopt);
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) {
    std::fclose(out);
    fail(platform::format("%s of %s failed the file does not exist", verb, source.c_str()), std::nullopt);
    return false;
  }
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    const int code = errno;
    std::fclose(out);
    fail(readFailure, code);
    end();
    return false;
  }
  int writeErrno = 0;
  const Writer write = [&](const uint8_t* bytes, size_t length) {
    if (length == 0 || std::fwrite(bytes, 1, length, out) == length) return true;
    writeErrno = errno != 0 ? errno : EIO;
    return false;
  };
  constexpr size_t kChunk = 262144;
  platform::Data buffer(kChunk);
  bool ok = true;
  for (;;) {
    errno = 0;
    const size_t n = std::fread(buffer.data(), 1, kChunk, in);
    if (std::ferror(in)) {
      fail(readFailure, errno != 0 ? errno : EIO);
      ok = false;
      break;
    }
    if (n == 0) break;
    // The chunk that reaches the end finishes the stream, also when the size
    // is an exact multiple of the chunk size.
    bool last = n < kChunk;
    if (!last) {
      const int c = std::fgetc(in);
      if (c == EOF)
        last = true;
      else
        std::ungetc(c, in);
    }
    platform::Error stepError;
    if (!step(buffer.data(), n, last, write, &stepError)) {
      if (writeErrno != 0)
        fail(writeFailure, writeErrno);
      else if (error)
        *error = stepError.domain.empty() ? GH_makeError(GH_CompressionError, writeFailure) : stepError;
      ok = false;
      break;
    }
    if (last) break;
  }
  std::fclose(in);
  errno = 0;
  if (std::fclose(out) != 0 && ok) {
    fail(writeFailure, errno != 0 ? errno : EIO);
    ok = false;
  }
  auto endError = end();
  if (ok && endError) {
    if (error) *error = *endError;
    ok = false;
  }
  return ok;
}

}  // namespace gh_zfile
