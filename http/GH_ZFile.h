#pragma once
// File-to-file gzip compression and decompression, in 256 KB chunks.

#include <algorithm>
#include <cstdio>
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

// Shared by both directions: `step` turns one chunk into output.

template <typename Step, typename End>
inline bool convertFile(const char* verb, const std::string& source, const std::string& destination,
                 platform::Error* error, Step step, End end) {
  FILE* out = std::fopen(destination.c_str(), "wb");
  if (!out) {
    if (error)
      *error = GH_makeError(GH_CompressionError,
                            platform::format("%s of %s failed because we were to create a file at %s", verb,
                                             source.c_str(), destination.c_str()));
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(source, ec)) {
    std::fclose(out);
    if (error)
      *error = GH_makeError(GH_CompressionError,
                            platform::format("%s of %s failed the file does not exist", verb, source.c_str()));
    return false;
  }
  FILE* in = std::fopen(source.c_str(), "rb");
  if (!in) {
    std::fclose(out);
    if (error)
      *error = GH_makeError(GH_CompressionError,
                            platform::format("%s of %s failed because we were unable to read from the source data file",
                                             verb, source.c_str()));
    return false;
  }
  constexpr size_t kChunk = 262144;
  platform::Data buffer(kChunk);
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, kChunk, in);
    if (std::ferror(in)) {
      if (error)
        *error = GH_makeError(GH_CompressionError,
                              platform::format("%s of %s failed because we were unable to read from the source data file",
                                               verb, source.c_str()));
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
    auto produced = step(buffer.data(), n, last, &stepError);
    if (!produced) {
      if (!stepError.domain.empty()) {
        if (error) *error = stepError;
        ok = false;
        break;
      }
    } else if (!produced->empty() && std::fwrite(produced->data(), 1, produced->size(), out) != produced->size()) {
      if (error)
        *error = GH_makeError(
            GH_CompressionError,
            platform::format("%s of %s failed because we were unable to write to the destination data file at %s",
                             verb, source.c_str(), destination.c_str()));
      ok = false;
      break;
    }
    if (last) break;
  }
  std::fclose(in);
  if (std::fclose(out) != 0 && ok) {
    if (error)
      *error = GH_makeError(
          GH_CompressionError,
          platform::format("%s of %s failed because we were unable to write to the destination data file at %s", verb,
                           source.c_str(), destination.c_str()));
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
