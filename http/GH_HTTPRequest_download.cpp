// Where an answer's body goes (a listener, memory or a file, inflated on the
// way or not, within the caps), and the temporary files a request makes.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "http/GH_DataDecompressor.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPRequestImpl.h"
#include "http/GH_HTTPResponseParsing.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/strings.h"

std::string gh_http::uniqueTemporaryPath() {
  return (platform::files::tmpDir() / ("GH_HTTPRequest-" + platform::crypto::uuidString())).string();
}

namespace {

// Renames over the destination (copying when they sit on different file
// systems); an existing destination is replaced. What failed is left in `ec`.
bool moveReplacing(const std::string& from, const std::string& to, std::error_code& ec) {
  ec.clear();
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  ec.clear();
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  std::error_code ignored;
  std::filesystem::remove(from, ignored);
  return true;
}

}  // namespace

bool GH_HTTPRequest::passesOnReceivedData() const {
  auto* d = delegate();
  return (d && d->answersDidReceiveData() && !didReceiveDataSelector().empty()) || dataReceivedBlock();
}

void GH_HTTPRequest::passOnReceivedData(const platform::Data& data) {
  if (auto* d = delegate(); d && d->answersDidReceiveData() && !didReceiveDataSelector().empty())
    callOut([&] { d->requestDidReceiveData(this, data); });
  if (auto b = dataReceivedBlock()) callOut([&] { b(data); });
}

void GH_HTTPRequest::handleReceivedBytes(const platform::Data& bytes) {
  const bool compressed = isResponseCompressed();
  const bool inflating = compressed && !shouldWaitToInflateCompressedResponses();
  const bool listened = passesOnReceivedData();
  const bool toFile = downloadDestinationPath().has_value();
  // A challenge's body is no part of the answer a listener or a file waits for.
  if (_authenticationNeeded && (listened || toFile)) return;
  // What the request keeps is capped, as inflated, before it is kept: a small
  // compressed answer may inflate to anything. Inflating goes through a fixed
  // buffer, each piece counted and passed on as it is made.
  const uint64_t cap = listened ? UINT64_MAX : toFile ? maximumDownloadSize() : maximumResponseSize();
  const uint64_t had = _bodySize + (toFile ? _partialDownloadSize : 0);
  const uint64_t room = had >= cap ? 0 : cap - had;
  uint64_t counted = 0;
  bool tooLarge = false;
  auto count = [&](size_t n) {
    if (n > room - counted) {
      tooLarge = true;
      return false;
    }
    counted += n;
    return true;
  };
  auto writeFailure = [this](const std::optional<std::string>& path) {
    failWithError(GH_makeError(GH_FileManagementError, platform::format("Failed to write to file at path '%s'",
                                                                        path.value_or("").c_str())));
  };
  auto writeRaw = [&] {
    if (std::fwrite(bytes.data(), 1, bytes.size(), _fileDownloadOutputStream.get()) == bytes.size()) return true;
    writeFailure(temporaryFileDownloadPath());
    return false;
  };

  if (inflating) {
    if (toFile && ((!_fileDownloadOutputStream && !openDownloadFiles(true)) || !writeRaw())) return;
    if (!_dataDecompressor) _dataDecompressor = GH_DataDecompressor::decompressor();
    platform::Error error;
    bool writeFailed = false;
    const bool ok = _dataDecompressor->uncompressBytesLengthIntoSinkError(
        bytes.data(), bytes.size(),
        [&](const uint8_t* piece, size_t n) {
          if (!count(n)) return false;
          if (listened) {
            _passedOnReceivedData = true;
            passOnReceivedData(platform::Data(piece, piece + n));
            return !_complete;  // the listener may have ended the request
          }
          if (toFile) {
            writeFailed = _inflatedFileDownloadOutputStream &&
                          std::fwrite(piece, 1, n, _inflatedFileDownloadOutputStream.get()) != n;
            return !writeFailed;
          }
          _rawResponseData.insert(_rawResponseData.end(), piece, piece + n);
          return true;
        },
        &error);
    _bodySize += counted;
    if (tooLarge) return failWithError(GH_tooLargeError(cap));
    if (writeFailed) return writeFailure(temporaryUncompressedDataDownloadPath());
    if (!ok && !error.domain.empty()) failWithError(error);
    return;
  }

  counted = bytes.size();
  if (compressed) {
    // Kept compressed, inflated when asked for: counted as it will be then,
    // and followed to the end of its stream (a listener takes it as it came).
    if (!_sizeCounter && _bodySize == 0) _sizeCounter = GH_DataDecompressor::decompressor();
    if (_sizeCounter) {
      counted = 0;
      platform::Error error;
      const bool ok = _sizeCounter->uncompressBytesLengthIntoSinkError(
          bytes.data(), bytes.size(), [&](const uint8_t*, size_t n) { return count(n); }, &error);
      if (tooLarge) return failWithError(GH_tooLargeError(cap));
      if (!ok) {
        // Not gzip after all. A resumed file goes on from a stream begun in an
        // earlier run: the raw bytes count, and the whole file is inflated at
        // the end. Anything else can never be read.
        _sizeCounter.reset();
        if (listened || !toFile) return failWithError(error);
        counted = bytes.size();
      }
    }
  }
  if (counted > room) return failWithError(GH_tooLargeError(cap));
  _bodySize += counted;
  if (listened) {
    _passedOnReceivedData = true;
    passOnReceivedData(bytes);
    return;
  }
  if (toFile) {
    if (!_fileDownloadOutputStream && !openDownloadFiles(false)) return;
    writeRaw();
    return;
  }
  _rawResponseData.insert(_rawResponseData.end(), bytes.begin(), bytes.end());
}

bool GH_HTTPRequest::openDownloadFiles(bool inflating) {
  bool append = false;
  auto temp = temporaryFileDownloadPath();
  if (!temp) {
    temp = gh_http::uniqueTemporaryPath();
    setTemporaryFileDownloadPath(temp);
  } else if (allowResumeForFileDownloads() && requestHeaders() && GH_headerValue(*requestHeaders(), "Range")) {
    if (_responseHeaders && GH_headerValue(*_responseHeaders, "Content-Range")) {
      append = true;
    } else {
      // The server sent the whole body again: the partial file starts afresh,
      // and the download is that much smaller than announced.
      if (_partialDownloadSize > 0 && shouldResetDownloadProgress() && showAccurateProgress() && _contentLengthKnown)
        incrementDownloadSizeBy(-static_cast<int64_t>(_partialDownloadSize));
      _partialDownloadSize = 0;
    }
  }
  const char* mode = append ? "ab" : "wb";
  _fileDownloadOutputStream.reset(std::fopen(temp->c_str(), mode));
  if (_fileDownloadOutputStream && inflating) {
    auto inflatedPath = temporaryUncompressedDataDownloadPath();
    if (!inflatedPath) {
      inflatedPath = gh_http::uniqueTemporaryPath();
      setTemporaryUncompressedDataDownloadPath(inflatedPath);
    }
    _inflatedFileDownloadOutputStream.reset(std::fopen(inflatedPath->c_str(), mode));
    if (!_inflatedFileDownloadOutputStream) temp = inflatedPath;
    else return true;
  }
  if (_fileDownloadOutputStream) return true;
  failWithError(GH_makeError(GH_FileManagementError,
                             platform::format("Failed to open file at path '%s'", temp->c_str())));
  return false;
}

void GH_HTTPRequest::closeDownloadFiles() {
  _fileDownloadOutputStream.reset();
  _inflatedFileDownloadOutputStream.reset();
}

std::optional<platform::Error> GH_HTTPRequest::finishFileDownload() {
  const bool compressed = isResponseCompressed();
  const bool waited = shouldWaitToInflateCompressedResponses();
  // An empty body still makes a (empty) file.
  if (!_fileDownloadOutputStream && !openDownloadFiles(compressed && !waited)) return _error;
  closeDownloadFiles();
  const std::string destination = *downloadDestinationPath();
  const std::string temp = temporaryFileDownloadPath().value_or("");
  std::optional<platform::Error> pending;
  std::error_code moveFailure;
  auto moveError = [&](const std::string& from) {
    const platform::Error underlying{"NSPOSIXErrorDomain", moveFailure.value(), {}};
    return GH_makeError(GH_FileManagementError,
                        platform::format("Failed to move file from '%s' to '%s'", from.c_str(), destination.c_str()),
                        &underlying);
  };
  if (compressed && waited) {
    const int status = _responseStatusCode;
    if (status == 200 || status == 301 || status == 302 || status == 303 || status == 307) {
      // Inflated beside it first: a body that fails half-way (or passes the
      // cap) leaves the destination as it was.
      const std::string inflated = gh_http::uniqueTemporaryPath();
      setTemporaryUncompressedDataDownloadPath(inflated);
      platform::Error error;
      if (!GH_DataDecompressor::uncompressDataFromFileToFileError(temp, inflated, &error, maximumDownloadSize()))
        pending = error;
      else if (moveReplacing(inflated, destination, moveFailure))
        setTemporaryUncompressedDataDownloadPath(std::nullopt);
      else
        pending = moveError(inflated);
    }
    auto trouble = removeTemporaryDownloadFile();
    if (!pending) pending = trouble;
  } else if (compressed) {
    // Replaces what the destination held, as the plain download does.
    const std::string inflated = temporaryUncompressedDataDownloadPath().value_or("");
    if (moveReplacing(inflated, destination, moveFailure))
      setTemporaryUncompressedDataDownloadPath(std::nullopt);
    else
      pending = moveError(inflated);
    auto trouble = removeTemporaryDownloadFile();
    if (!pending) pending = trouble;
  } else {
    platform::Error error;
    if (!removeFileAtPathError(destination, &error)) return error;
    if (moveReplacing(temp, destination, moveFailure))
      setTemporaryFileDownloadPath(std::nullopt);
    else
      pending = moveError(temp);
  }
  return pending;
}

std::optional<platform::Error> GH_HTTPRequest::unfinishedCompressedBody(bool toFile) const {
  if (!isResponseCompressed() || _totalBytesRead == 0) return std::nullopt;
  const bool waited = shouldWaitToInflateCompressedResponses();
  if (waited && toFile) return std::nullopt;
  const GH_DataDecompressor* inflater = waited ? _sizeCounter.get() : _dataDecompressor.get();
  if (inflater && inflater->streamEnded()) return std::nullopt;
  return GH_DataDecompressor::truncatedError();
}

std::optional<platform::Error> GH_HTTPRequest::removeTemporaryFile(
    std::optional<std::string> (GH_HTTPRequest::*getter)() const,
    void (GH_HTTPRequest::*setter)(std::optional<std::string>)) {
  const auto path = (this->*getter)();
  if (!path) return std::nullopt;
  platform::Error error;
  if (!removeFileAtPathError(*path, &error)) return error;
  (this->*setter)(std::nullopt);
  return std::nullopt;
}

std::optional<platform::Error> GH_HTTPRequest::removeTemporaryDownloadFile() {
  return removeTemporaryFile(&GH_HTTPRequest::temporaryFileDownloadPath, &GH_HTTPRequest::setTemporaryFileDownloadPath);
}

std::optional<platform::Error> GH_HTTPRequest::removeTemporaryUncompressedDownloadFile() {
  return removeTemporaryFile(&GH_HTTPRequest::temporaryUncompressedDataDownloadPath,
                             &GH_HTTPRequest::setTemporaryUncompressedDataDownloadPath);
}

std::optional<platform::Error> GH_HTTPRequest::removeTemporaryUploadFiles() {
  // Kept while they may be sent again: credentials after a challenge, a
  // retry, a redirect that keeps the body.
  if (_authenticationNeeded || _willRetryRequest || _needsRedirect) return std::nullopt;
  std::optional<platform::Error> trouble;
  if (_didCreateTemporaryPostDataFile) {
    trouble = removeTemporaryFile(&GH_HTTPRequest::postBodyFilePath, &GH_HTTPRequest::setPostBodyFilePath);
    if (!trouble) _didCreateTemporaryPostDataFile = false;
  }
  // The compressed copy is this request's own, whoever wrote the body file.
  if (_didCreateCompressedPostDataFile && _compressedPostBodyFilePath) {
    platform::Error error;
    if (removeFileAtPathError(*_compressedPostBodyFilePath, &error)) {
      _compressedPostBodyFilePath.reset();
      _didCreateCompressedPostDataFile = false;
    } else if (!trouble) {
      trouble = error;
    }
  }
  return trouble;
}
