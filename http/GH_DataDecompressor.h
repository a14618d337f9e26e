#pragma once
// Inflates gzip or zlib data (header detected), in memory chunk by chunk or
// from file to file.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <zlib.h>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class GH_DataDecompressor {
 public:
  GH_DataDecompressor() = default;
  ~GH_DataDecompressor();
  GH_DataDecompressor(const GH_DataDecompressor&) = delete;
  GH_DataDecompressor& operator=(const GH_DataDecompressor&) = delete;

  static std::unique_ptr<GH_DataDecompressor> decompressor();

  std::optional<platform::Error> setupStream();
  // Successive calls continue the same stream.
  std::optional<platform::Data> uncompressBytesLengthError(const uint8_t* bytes, size_t length, platform::Error* error);
  // The same, giving up (nothing returned, `*tooLarge` set) as soon as the
  // output would pass `limit` bytes: a small input may inflate to anything.
  std::optional<platform::Data> uncompressBytesLengthLimitError(const uint8_t* bytes, size_t length, size_t limit,
                                                                bool* tooLarge, platform::Error* error);
  // Takes each piece of output as it is made; false stops the inflation.
  using Sink = std::function<bool(const uint8_t* bytes, size_t length)>;
  // Inflates through a buffer of kInflateBufferSize bytes, handing each piece
  // to `sink`: however far a small input inflates (a gzip bomb), no more than
  // the buffer is held. False on a zlib failure (`error` set) or when the sink
  // stopped it (`error` left alone).
  bool uncompressBytesLengthIntoSinkError(const uint8_t* bytes, size_t length, const Sink& sink,
                                          platform::Error* error);
  static constexpr size_t kInflateBufferSize = 65536;
  std::optional<platform::Error> closeStream();
  bool streamReady() const { return _streamReady; }
  // The gzip (or zlib) stream has reached its end: input that stops short of
  // it is a body cut off, whatever it inflated to so far.
  bool streamEnded() const { return _ended; }
  // The error of an input that stopped before the end of its stream.
  static platform::Error truncatedError();

  static std::optional<platform::Data> uncompressDataError(const platform::Data& data, platform::Error* error);
  // `limit`: the most bytes the destination may get; past it the error says the answer is too large.
  static bool uncompressDataFromFileToFileError(const std::string& sourcePath, const std::string& destinationPath,
                                                platform::Error* error, uint64_t limit = UINT64_MAX);
  static platform::Error inflateErrorWithCode(int code);

 private:
  bool _streamReady = false;
  bool _ended = false;
  z_stream _zStream{};
  platform::Data _buffer;
};
