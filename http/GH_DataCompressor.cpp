/*
 * Wraps zlib deflate to produce gzip data and builds the HTTP errors used when compression fails
 * or a response is too large. A compressor owns one z_stream: setupStream opens it and closeStream
 * or the destructor ends it. _streamReady guards both, so each may be called more than once.
 * compressBytesLengthErrorShouldFinish feeds one chunk and ends the stream when told to finish.
 * The one-shot and file-to-file paths both build on it, the file path through
 * gh_zfile::convertFile, which hands over each chunk with a flag marking the last.
 */
#include "http/GH_DataCompressor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "http/GH_HTTPRequestError.h"
#include "http/GH_ZFile.h"
#include "platform/foundation/strings.h"

// The error's user info holds the description and, if given, the underlying error flattened into a
// dictionary.
platform::Error GH_makeError(long code, const std::string& description, const platform::Error* underlying) {
  platform::Dictionary info;
  info.set("NSLocalizedDescription", description);
  if (underlying) {
    // The underlying error whole: its own user info, with its domain and code.
    platform::Dictionary u = underlying->userInfo.isDictionary() ? underlying->userInfo.dictionary() : platform::Dictionary{};
    u.set("domain", underlying->domain);
    u.set("code", static_cast<long long>(underlying->code));
    u.set("NSLocalizedDescription", underlying->localizedDescription());
    info.set("NSUnderlyingError", platform::Value(std::move(u)));
  }
  return platform::Error{kGH_HTTPRequestErrorDomain, code, platform::Value(std::move(info))};
}

platform::Error GH_tooLargeError(uint64_t limit) {
  return GH_makeError(GH_ResponseTooLargeErrorType,
                      platform::format("The response is larger than %llu bytes", static_cast<unsigned long long>(limit)));
}

GH_DataCompressor::~GH_DataCompressor() {
  // Ends a stream left open; any error from ending it is discarded.
  if (_streamReady) closeStream();
}

std::unique_ptr<GH_DataCompressor> GH_DataCompressor::compressor() {
  auto c = std::make_unique<GH_DataCompressor>();
  c->setupStream();
  return c;
}

platform::Error GH_DataCompressor::deflateErrorWithCode(int code) {
  return GH_makeError(GH_CompressionError,
                      platform::format("Compression of data failed with code %hi", static_cast<short>(code)));
}

std::optional<platform::Error> GH_DataCompressor::setupStream() {
  if (_streamReady) return std::nullopt;
  _zStream = z_stream{};
  // Window bits 31 are 15 plus 16, which makes zlib write a gzip header and trailer rather than a
  // zlib wrapper.
  int status = deflateInit2(&_zStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  if (status != Z_OK) return deflateErrorWithCode(status);
  _streamReady = true;
  return std::nullopt;
}

std::optional<platform::Error> GH_DataCompressor::closeStream() {
  if (!_streamReady) return std::nullopt;
  // The flag is cleared before deflateEnd, so a failed end is never retried by the destructor.
  _streamReady = false;
  int status = deflateEnd(&_zStream);
  // Ending a stream that was not finished reports a data error; only real
  // failures count.
  if (status != Z_OK && status != Z_DATA_ERROR) return deflateErrorWithCode(status);
  return std::nullopt;
}

std::optional<platform::Data> GH_DataCompressor::compressBytesLengthErrorShouldFinish(const uint8_t* bytes,
                                                                                      size_t length,
                                                                                      platform::Error* error,
                                                                                      bool shouldFinish) {
  // Empty input returns no data and sets no error, so callers tell it from a failure by the error
  // left untouched.
  if (length == 0) return std::nullopt;
  if (!_streamReady) {
    if (error) *error = deflateErrorWithCode(Z_STREAM_ERROR);
    return std::nullopt;
  }
  // Output starts at half the input and grows by growthStep whenever it fills; 1000 input bytes
  // start with a 500-byte buffer.
  platform::Data out(length / 2);
  _zStream.next_in = const_cast<Bytef*>(bytes);
  _zStream.avail_in = static_cast<uInt>(length);
  // total_out adds up across calls on one stream, so only this call's share is counted.
  const uLong startTotal = _zStream.total_out;
  size_t produced = 0;
  int status = Z_OK;
  do {
    if (produced >= out.size()) out.resize(out.size() + gh_zfile::growthStep(length));
    _zStream.next_out = out.data() + produced;
    _zStream.avail_out = static_cast<uInt>(out.size() - produced);
    status = deflate(&_zStream, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
    produced = _zStream.total_out - startTotal;
    if (status == Z_STREAM_END) break;
    // Z_BUF_ERROR only means no progress was possible; the loop goes on while deflate filled all
    // the output space.
    if (status != Z_OK && status != Z_BUF_ERROR) {
      if (error) *error = deflateErrorWithCode(status);
      return std::nullopt;
    }
  } while (_zStream.avail_out == 0);
  out.resize(produced);
  return out;
}

std::optional<platform::Data> GH_DataCompressor::compressDataError(const platform::Data& data,
                                                                   platform::Error* error) {
  auto c = compressor();
  platform::Error e;
  auto out = c->compressBytesLengthErrorShouldFinish(data.data(), data.size(), &e, true);
  // The error is copied only when the inner call set one, which leaves a non-empty domain.
  if (!out && !e.domain.empty() && error) *error = e;
  return out;
}

bool GH_DataCompressor::compressDataFromFileToFileError(const std::string& sourcePath,
                                                        const std::string& destinationPath, platform::Error* error) {
  GH_DataCompressor c;
  // If setup fails, _streamReady stays false and the first chunk reports a stream error.
  c.setupStream();
  return gh_zfile::convertFile(
      "Compression", sourcePath, destinationPath, error,
      [&](const uint8_t* bytes, size_t n, bool last, const gh_zfile::Writer& write, platform::Error* e) {
        // The last chunk finishes the stream so its gzip trailer is written; no data or a failed
        // write returns false.
        auto out = c.compressBytesLengthErrorShouldFinish(bytes, n, e, last);
        return out && write(out->data(), out->size());
      },
      [&] { return c.closeStream(); });
}
