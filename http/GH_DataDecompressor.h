#pragma once
// Inflates gzip or zlib data (header detected), in memory chunk by chunk or
// from file to file.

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
  std::optional<platform::Error> closeStream();
  bool streamReady() const { return _streamReady; }

  static std::optional<platform::Data> uncompressDataError(const platform::Data& data, platform::Error* error);
  static bool uncompressDataFromFileToFileError(const std::string& sourcePath, const std::string& destinationPath,
                                                platform::Error* error);
  static platform::Error inflateErrorWithCode(int code);

 private:
  bool _streamReady = false;
  bool _ended = false;
  z_stream _zStream{};
};
