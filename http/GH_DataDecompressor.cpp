#include "http/GH_DataDecompressor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "http/GH_HTTPRequestError.h"
#include "http/GH_ZFile.h"
#include "platform/foundation/strings.h"

GH_DataDecompressor::~GH_DataDecompressor() {
  if (_streamReady) closeStream();
}

std::unique_ptr<GH_DataDecompressor> GH_DataDecompressor::decompressor() {
  auto d = std::make_unique<GH_DataDecompressor>();
  d->setupStream();
  return d;
}

platform::Error GH_DataDecompressor::inflateErrorWithCode(int code) {
  return GH_makeError(GH_CompressionError,
                      platform::format("Decompression of data failed with code %hi", static_cast<short>(code)));
}

std::optional<platform::Error> GH_DataDecompressor::setupStream() {
  if (_streamReady) return std::nullopt;
  _zStream = z_stream{};
  int status = inflateInit2(&_zStream, 47);
  if (status != Z_OK) return inflateErrorWithCode(status);
  _streamReady = true;
  _ended = false;
  return std::nullopt;
}

std::optional<platform::Error> GH_DataDecompressor::closeStream() {
  if (!_streamReady) return std::nullopt;
  _streamReady = false;
  int status = inflateEnd(&_zStream);
  if (status != Z_OK) return inflateErrorWithCode(status);
  return std::nullopt;
}

std::optional<platform::Data> GH_DataDecompressor::uncompressBytesLengthError(const uint8_t* bytes, size_t length,
                                                                              platform::Error* error) {
  bool tooLarge = false;
  return uncompressBytesLengthLimitError(bytes, length, SIZE_MAX, &tooLarge, error);
}

std::optional<platform::Data> GH_DataDecompressor::uncompressBytesLengthLimitError(const uint8_t* bytes, size_t length,
                                                                                   size_t limit, bool* tooLarge,
                                                                                   platform::Error* error) {
  *tooLarge = false;
  if (length == 0) return std::nullopt;
  if (!_streamReady) {
    if (error) *error = inflateErrorWithCode(Z_STREAM_ERROR);
    return std::nullopt;
  }
  if (_ended) return platform::Data{};  // input after the end of the gzip member is ignored
  // One byte past the limit is room enough to see that it was passed.
  const size_t ceiling = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  platform::Data out(std::min(length + length / 2, ceiling));
  _zStream.next_in = const_cast<Bytef*>(bytes);
  _zStream.avail_in = static_cast<uInt>(length);
  size_t produced = 0;
  // Go on while input remains or while the last call filled the whole window:
  // inflate may still hold output when the input is used up.
  do {
    if (produced >= out.size()) {
      if (out.size() >= ceiling) {
        *tooLarge = true;
        return std::nullopt;
      }
      out.resize(std::min(out.size() + gh_zfile::growthStep(length), ceiling));
    }
    _zStream.next_out = out.data() + produced;
    _zStream.avail_out = static_cast<uInt>(out.size() - produced);
    const uLong before = _zStream.total_out;
    const int status = inflate(&_zStream, Z_NO_FLUSH);
    produced += _zStream.total_out - before;
    if (status == Z_STREAM_END) {
      _ended = true;
      break;
    }
    if (status == Z_BUF_ERROR && _zStream.avail_in == 0) break;  // needs the next chunk
    if (status != Z_OK) {
      if (error) *error = inflateErrorWithCode(status);
      return std::nullopt;
    }
  } while (_zStream.avail_in > 0 || _zStream.avail_out == 0);
  if (produced > limit) {
    *tooLarge = true;
    return std::nullopt;
  }
  out.resize(produced);
  return out;
}

std::optional<platform::Data> GH_DataDecompressor::uncompressDataError(const platform::Data& data,
                                                                       platform::Error* error) {
  auto d = decompressor();
  platform::Error e;
  auto out = d->uncompressBytesLengthError(data.data(), data.size(), &e);
  if (!out && !e.domain.empty() && error) *error = e;
  return out;
}

bool GH_DataDecompressor::uncompressDataFromFileToFileError(const std::string& sourcePath,
                                                            const std::string& destinationPath,
                                                            platform::Error* error, uint64_t limit) {
  GH_DataDecompressor d;
  d.setupStream();
  uint64_t written = 0;
  return gh_zfile::convertFile(
      "Decompression", sourcePath, destinationPath, error,
      [&](const uint8_t* bytes, size_t n, bool, platform::Error* e) -> std::optional<platform::Data> {
        const uint64_t room = limit - written;
        bool tooLarge = false;
        auto out = d.uncompressBytesLengthLimitError(bytes, n, room > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(room),
                                                     &tooLarge, e);
        if (tooLarge) {
          *e = GH_tooLargeError(limit);
          return std::nullopt;
        }
        if (out) written += out->size();
        return out;
      },
      [&] { return d.closeStream(); });
}
