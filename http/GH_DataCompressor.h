#pragma once
// gzip from memory or from a file, for request bodies (zlib deflate).

#include <optional>
#include <string>

#include <zlib.h>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class GH_DataCompressor {
 public:
  GH_DataCompressor() = default;
  ~GH_DataCompressor();
  GH_DataCompressor(const GH_DataCompressor&) = delete;
  GH_DataCompressor& operator=(const GH_DataCompressor&) = delete;

  // A compressor on which setupStream was called.
  static std::unique_ptr<GH_DataCompressor> compressor();

  std::optional<platform::Error> setupStream();
  // nullopt with no error for an empty input; nullopt with `error` set on a zlib failure.
  std::optional<platform::Data> compressBytesLengthErrorShouldFinish(const uint8_t* bytes, size_t length,
                                                                     platform::Error* error, bool shouldFinish);
  std::optional<platform::Error> closeStream();
  bool streamReady() const { return _streamReady; }

  static std::optional<platform::Data> compressDataError(const platform::Data& data, platform::Error* error);
  static bool compressDataFromFileToFileError(const std::string& sourcePath, const std::string& destinationPath,
                                              platform::Error* error);
  static platform::Error deflateErrorWithCode(int code);

 private:
  bool _streamReady = false;
  z_stream _zStream{};
};
