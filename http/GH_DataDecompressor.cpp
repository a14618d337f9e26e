/*
 * Inflates gzip or zlib input through a z_stream kept open across calls, so a body can arrive
 * chunk by chunk. The core is uncompressBytesLengthIntoSinkError, which fills a fixed buffer and
 * hands each piece to a sink. The in-memory and file-to-file helpers are built on it and add a
 * size limit and a check that the stream really ended. setupStream must succeed before any chunk
 * is fed, and closeStream releases zlib's state; the destructor does that if it was missed.
 */
#include "http/GH_DataDecompressor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "http/GH_HTTPRequestError.h"
#include "http/GH_ZFile.h"
#include "platform/foundation/strings.h"

GH_DataDecompressor::~GH_DataDecompressor() {
  // Frees zlib's state only when setupStream succeeded; a failed or never-run setup has nothing to
  // end.
  if (_streamReady) closeStream();
}

std::unique_ptr<GH_DataDecompressor> GH_DataDecompressor::decompressor() {
  auto d = std::make_unique<GH_DataDecompressor>();
  // A failed setup is not reported here; later calls then fail with Z_STREAM_ERROR because
  // _streamReady stays false.
  d->setupStream();
  return d;
}

platform::Error GH_DataDecompressor::inflateErrorWithCode(int code) {
  // The code goes through short for the %hi format, so zlib's small negative codes print as is.
  return GH_makeError(GH_CompressionError,
                      platform::format("Decompression of data failed with code %hi", static_cast<short>(code)));
}

// A stream that stopped early is reported with zlib's "no progress possible" code.
platform::Error GH_DataDecompressor::truncatedError() { return inflateErrorWithCode(Z_BUF_ERROR); }

std::optional<platform::Error> GH_DataDecompressor::setupStream() {
  // Calling it twice is harmless: an open stream is kept as it is.
  if (_streamReady) return std::nullopt;
  // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
  _zStream = z_stream{};
  // 47 is 15 + 32: the largest window, with automatic detection of a zlib or gzip header.
  int status = inflateInit2(&_zStream, 47);
  if (status != Z_OK) return inflateErrorWithCode(status);
  _streamReady = true;
  _ended = false;
  return std::nullopt;
}

std::optional<platform::Error> GH_DataDecompressor::closeStream() {
  if (!_streamReady) return std::nullopt;
  // The flag is cleared before inflateEnd, so even a failed end is not retried by the destructor.
  _streamReady = false;
  int status = inflateEnd(&_zStream);
  if (status != Z_OK) return inflateErrorWithCode(status);
  return std::nullopt;
}

std::optional<platform::Data> GH_DataDecompressor::uncompressBytesLengthError(const uint8_t* bytes, size_t length,
                                                                              platform::Error* error) {
  bool tooLarge = false;
  // With no limit the sink never refuses, so tooLarge stays false and is not looked at.
  return uncompressBytesLengthLimitError(bytes, length, SIZE_MAX, &tooLarge, error);
}

bool GH_DataDecompressor::uncompressBytesLengthIntoSinkError(const uint8_t* bytes, size_t length, const Sink& sink,
                                                             platform::Error* error) {
  // An empty chunk is a no-op, even on a stream that was never set up.
  if (length == 0) return true;
  if (!_streamReady) {
    if (error) *error = inflateErrorWithCode(Z_STREAM_ERROR);
    return false;
  }
  if (_ended) return true;  // input after the end of the gzip member is ignored
  // The buffer is allocated on first use and reused for every later chunk.
  if (_buffer.empty()) _buffer.resize(kInflateBufferSize);
  _zStream.next_in = const_cast<Bytef*>(bytes);
  _zStream.avail_in = static_cast<uInt>(length);
  // Go on while input remains or while the last call filled the whole buffer:
  // inflate may still hold output when the input is used up.
  do {
    _zStream.next_out = _buffer.data();
    _zStream.avail_out = static_cast<uInt>(_buffer.size());
    const int status = inflate(&_zStream, Z_NO_FLUSH);
    const size_t produced = _buffer.size() - _zStream.avail_out;
    // A sink that returns false stops here with `error` untouched, so callers tell a refusal from
    // a zlib failure by their own flag.
    if (produced > 0 && !sink(_buffer.data(), produced)) return false;
    if (status == Z_STREAM_END) {
      _ended = true;
      return true;
    }
    // All input is used up and inflate cannot go further, so the call waits for the next chunk
    // instead of failing.
    if (status == Z_BUF_ERROR && _zStream.avail_in == 0) return true;  // needs the next chunk
    if (status != Z_OK) {
      if (error) *error = inflateErrorWithCode(status);
      return false;
    }
  } while (_zStream.avail_in > 0 || _zStream.avail_out == 0);
  return true;
}

std::optional<platform::Data> GH_DataDecompressor::uncompressBytesLengthLimitError(const uint8_t* bytes, size_t length,
                                                                                   size_t limit, bool* tooLarge,
                                                                                   platform::Error* error) {
  *tooLarge = false;
  if (length == 0) return std::nullopt;
  platform::Data out;
  // Guesses 1.5 times the input, capped at the limit: 1000 input bytes reserve 1500.
  out.reserve(std::min(length + length / 2, limit));
  bool over = false;
  const bool ok = uncompressBytesLengthIntoSinkError(
      bytes, length,
      [&](const uint8_t* piece, size_t n) {
        // Written as a subtraction so the sum cannot overflow: limit 100, 90 held, a piece of 20
        // gives 20 > 10, over.
        if (n > limit - out.size()) {
          over = true;
          return false;
        }
        out.insert(out.end(), piece, piece + n);
        return true;
      },
      error);
  if (over) {
    *tooLarge = true;
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return out;
}

std::optional<platform::Data> GH_DataDecompressor::uncompressDataError(const platform::Data& data,
                                                                       platform::Error* error) {
  auto d = decompressor();
  platform::Error e;
  auto out = d->uncompressBytesLengthError(data.data(), data.size(), &e);
  // Output without the stream's end is a cut-off body, so it is dropped and reported as truncated.
  if (out && !d->streamEnded()) {
    out.reset();
    e = truncatedError();
  }
  // An error whose domain is still empty was never filled in, so `error` is only written for a
  // real failure.
  if (!out && !e.domain.empty() && error) *error = e;
  return out;
}

bool GH_DataDecompressor::uncompressDataFromFileToFileError(const std::string& sourcePath,
                                                            const std::string& destinationPath,
                                                            platform::Error* error, uint64_t limit) {
  GH_DataDecompressor d;
  d.setupStream();
  // The total written persists across chunks, so the limit applies to the whole destination file.
  uint64_t written = 0;
  return gh_zfile::convertFile(
      "Decompression", sourcePath, destinationPath, error,
      [&](const uint8_t* bytes, size_t n, bool last, const gh_zfile::Writer& write, platform::Error* e) {
        bool tooLarge = false;
        const bool ok = d.uncompressBytesLengthIntoSinkError(
            bytes, n,
            [&](const uint8_t* piece, size_t length) {
              if (length > limit - written) {
                tooLarge = true;
                return false;
              }
              written += length;
              return write(piece, length);
            },
            e);
        // A refusal by the sink leaves `*e` untouched, so the size error is set here.
        if (tooLarge) *e = GH_tooLargeError(limit);
        // Only on the last chunk can a missing stream end mean truncation; earlier chunks may stop
        // anywhere.
        if (ok && last && !d.streamEnded()) {
          *e = truncatedError();
          return false;
        }
        return ok;
      },
      [&] { return d.closeStream(); });
}
