// What a request sends: its headers and its body.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "http/GH_DataCompressor.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPResponseParsing.h"
#include "http/GH_HTTPRequestImpl.h"
#include "platform/files/files.h"
#include "platform/net/cookie_store.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/text_encoding.h"

namespace gh_http {

// Returns the platform's own lookup of an encoding for a charset name unchanged, so an unknown
// name comes back as the empty optional the platform gives.
std::optional<unsigned> encodingForIANACharset(const std::string& name) {
  return platform::text::encodingForCharsetName(name);
}

}  // namespace gh_http

// Takes the property lock, which appendPostData and applyCookieHeader also use. The dictionary is
// created on the first header, so a request that never sets one holds no dictionary at all.
void GH_HTTPRequest::addRequestHeaderValue(const std::string& header, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(_propertyLock);
  if (!_requestHeaders) _requestHeaders = platform::Dictionary();
  _requestHeaders->set(header, value);
}

// Prepares one of two stores for the body, chosen by shouldStreamPostDataFromDisk. On disk, it
// sets up a file path and an open write stream. If no path was set, a temporary one is used, and
// the flag marks it for removal by removeTemporaryUploadFiles. In memory, an empty Data is created
// if there is none. Repeated calls reuse what exists, so each append can call it first.
void GH_HTTPRequest::setupPostBody() {
  if (shouldStreamPostDataFromDisk()) {
    if (!postBodyFilePath()) {
      setPostBodyFilePath(gh_http::uniqueTemporaryPath());
      _didCreateTemporaryPostDataFile = true;
    }
    if (!_postBodyWriteStream) {
      // Parent directories are made first because fopen does not create them.
      platform::files::makeDirectories(std::filesystem::path(*postBodyFilePath()).parent_path());
      FILE* f = std::fopen(postBodyFilePath()->c_str(), "wb");
      // The deleter closes the file when the pointer is reset; buildPostBody relies on that to
      // flush the body before it compresses or measures it.
      if (f) _postBodyWriteStream = std::shared_ptr<FILE>(f, [](FILE* p) { std::fclose(p); });
    }
  } else if (!postBody()) {
    setPostBody(platform::Data{});
  }
}

// setupPostBody runs before the empty check, so even an empty append leaves a body (an empty Data
// or a created file) in place.
void GH_HTTPRequest::appendPostData(const platform::Data& data) {
  setupPostBody();
  if (data.empty()) return;
  if (shouldStreamPostDataFromDisk()) {
    if (_postBodyWriteStream) std::fwrite(data.data(), 1, data.size(), static_cast<FILE*>(_postBodyWriteStream.get()));
  } else {
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);
    _postBody->insert(_postBody->end(), data.begin(), data.end());
  }
}

// Copies the file in 256 KiB blocks (262144 bytes), each appended through appendPostData. A path
// that cannot be opened returns after setupPostBody and adds nothing.
void GH_HTTPRequest::appendPostDataFromFile(const std::string& path) {
  setupPostBody();
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return;
  platform::Data block(262144);
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), in);
    // fread returns 0 both at end of file and on a read error; either one ends the copy.
    if (n == 0) break;
    // Shrinks the block to the bytes actually read, so a short last read passes on only those
    // bytes. The block then grows back for the next read.
    block.resize(n);
    appendPostData(block);
    block.resize(262144);
  }
  std::fclose(in);
}

// _haveBuiltPostBody is set only at the end. A compression or size failure therefore returns with
// the flag still clear.
void GH_HTTPRequest::buildPostBody() {
  if (_haveBuiltPostBody) return;
  if (auto path = postBodyFilePath()) {
    _postBodyWriteStream.reset();  // closes and flushes
    std::string sizePath = *path;
    if (shouldCompressRequestBody()) {
      if (!_compressedPostBodyFilePath) {
        _compressedPostBodyFilePath = gh_http::uniqueTemporaryPath();
        _didCreateCompressedPostDataFile = true;
      }
      platform::Error error;
      if (!GH_DataCompressor::compressDataFromFileToFileError(*path, *_compressedPostBodyFilePath, &error)) {
        failWithError(error);
        return;
      }
      // Content-Length must describe the bytes that will be sent, so the size is taken from the
      // compressed copy.
      sizePath = *_compressedPostBodyFilePath;
    }
    auto size = platform::files::size(sizePath);
    if (!size) {
      platform::Error underlying{"NSCocoaErrorDomain", 260, {}};
      failWithError(GH_makeError(GH_FileManagementError,
                                 platform::format("Failed to get attributes for file at path '%s'", sizePath.c_str()),
                                 &underlying));
      return;
    }
    _postLength = *size;
  } else {
    // A missing body counts as empty, giving a length of 0.
    const platform::Data body = postBody().value_or(platform::Data{});
    if (shouldCompressRequestBody()) {
      platform::Error error;
      _compressedPostBody = GH_DataCompressor::compressDataError(body, &error);
      // A failure is detected by a non-empty error domain, not by the return value.
      if (!error.domain.empty()) {
        failWithError(error);
        return;
      }
      _postLength = _compressedPostBody ? _compressedPostBody->size() : 0;
    } else {
      _postLength = body.size();
    }
  }
  // For example, a 10-byte body on a GET turns the method into POST and adds Content-Length "10".
  // A length of 0 leaves the method as it is and adds no header.
  if (_postLength > 0) {
    const std::string method = requestMethod();
    if (method == "GET" || method == "DELETE" || method == "HEAD") setRequestMethod("POST");
    addRequestHeaderValue("Content-Length", platform::format("%llu", static_cast<unsigned long long>(_postLength)));
  }
  _haveBuiltPostBody = true;
}

// The flag is set before any step, so a failure partway through is not retried by a later call. A
// request with a main request copies that request's headers (mainSteps builds those first) and
// adds none of its own.
void GH_HTTPRequest::buildRequestHeaders() {
  if (_haveBuiltRequestHeaders) return;
  _haveBuiltRequestHeaders = true;
  if (auto main = mainRequest()) {
    if (auto headers = main->requestHeaders())
      for (const auto& [k, v] : *headers) addRequestHeaderValue(k, v.asString());
    return;
  }
  applyCookieHeader();
  auto headers = requestHeaders();
  if (!headers || !headers->contains("User-Agent")) {
    std::optional<std::string> ua = userAgent();
    // If there is neither a user agent nor a default, no User-Agent header is sent.
    if (!ua) ua = defaultUserAgentString();
    if (ua) addRequestHeaderValue("User-Agent", *ua);
  }
  if (allowCompressedResponse()) addRequestHeaderValue("Accept-Encoding", "gzip");
  if (shouldCompressRequestBody()) addRequestHeaderValue("Content-Encoding", "gzip");
  updatePartialDownloadSize();
  // For example, 4096 bytes already in the temporary file give "bytes=4096-".
  if (_partialDownloadSize > 0)
    addRequestHeaderValue("Range",
                          platform::format("bytes=%llu-", static_cast<unsigned long long>(_partialDownloadSize)));
}

// If any condition fails, _partialDownloadSize keeps its earlier value rather than being reset to
// 0.
void GH_HTTPRequest::updatePartialDownloadSize() {
  const auto temp = temporaryFileDownloadPath();
  if (!allowResumeForFileDownloads() || !downloadDestinationPath() || !temp || !platform::files::exists(*temp))
    return;
  auto size = platform::files::size(*temp);
  if (!size) {
    platform::Error underlying{"NSCocoaErrorDomain", 260, {}};
    failWithError(GH_makeError(GH_FileManagementError,
                               platform::format("Failed to get attributes for file at path '%s'", temp->c_str()),
                               &underlying));
    return;
  }
  _partialDownloadSize = *size;
}

void GH_HTTPRequest::applyCookieHeader() {
  if (useCookiePersistence() && _url) {
    // The stored cookies for the URL join the request's own, taken afresh each
    // time the header is built: the answer to a redirect may have replaced them.
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);
    // Cookies taken from the store on the last build are removed first and then fetched again. A
    // cookie the caller set with the same name, domain and path as a stored one is kept in place
    // of the stored one.
    std::vector<GH_HTTPCookie> own = _requestCookies;
    for (const auto& taken : _cookiesFromStore)
      if (auto it = std::find(own.begin(), own.end(), taken); it != own.end()) own.erase(it);
    _cookiesFromStore.clear();
    for (const auto& c : platform::net::CookieStore::shared().cookiesForURL(*_url)) {
      const bool known = std::any_of(own.begin(), own.end(), [&](const GH_HTTPCookie& o) {
        return o.name == c.name && o.domain == c.domain && o.path == c.path;
      });
      if (known) continue;
      own.push_back({c.name, c.value, c.domain, c.path});
      _cookiesFromStore.push_back(own.back());
    }
    _requestCookies = std::move(own);
  }
  std::vector<GH_HTTPCookie> cookies;
  // A request with a main request sends that request's cookies.
  if (auto main = mainRequest())
    cookies = main->requestCookies();
  else
    cookies = requestCookies();
  if (cookies.empty()) return;
  // For example, cookies a=1 and b=2 give "a=1; b=2".
  std::string header = cookies[0].name + "=" + cookies[0].value;
  for (size_t i = 1; i < cookies.size(); ++i) header += "; " + cookies[i].name + "=" + cookies[i].value;
  addRequestHeaderValue("Cookie", header);
}
