// Reply bodies that say "Content-Encoding: gzip" from arbitrary bytes, through
// the decompressor as a request uses it: all at once, and piece by piece as
// the body arrives (the first byte chooses where the pieces are cut). Nothing
// may crash, and when the whole body inflates the pieces must give the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "http/GH_DataDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const platform::Data body(data + 1, data + size);

  platform::Error error;
  auto whole = GH_DataDecompressor::uncompressDataError(body, &error);

  auto d = GH_DataDecompressor::decompressor();
  platform::Data streamed;
  bool failed = false;
  for (size_t at = 0; at < body.size() && !failed; at += step) {
    platform::Error e;
    const size_t n = std::min(step, body.size() - at);
    auto out = d->uncompressBytesLengthError(body.data() + at, n, &e);
    if (!e.domain.empty()) failed = true;
    if (out) streamed.insert(streamed.end(), out->begin(), out->end());
  }
  if (whole && error.domain.empty() && !failed) {
    // The streamed output may only be cut short at a piece boundary, never differ.
    if (streamed.size() > whole->size()) __builtin_trap();
    for (size_t i = 0; i < streamed.size(); ++i)
      if (streamed[i] != (*whole)[i]) __builtin_trap();
  }
  return 0;
}
