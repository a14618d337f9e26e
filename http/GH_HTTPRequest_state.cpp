// What callers read of a request's run, each under the request's lock.
#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPRequestImpl.h"
#include "platform/runloop/threads.h"

using gh_http::classState;

// Read under _cancelledLock, the lock that also guards the other per-request fields in this file,
// so a caller on another thread sees the value as it stands between writes made under that lock.
uint64_t GH_HTTPRequest::partialDownloadSize() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _partialDownloadSize;
}

int GH_HTTPRequest::retryCount() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _retryCount;
}

int GH_HTTPRequest::redirectCount() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _redirectCount;
}

uint64_t GH_HTTPRequest::contentLength() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _contentLength;
}

// Unlike the other readers, this takes the class-wide connectionsLock from classState(); being
// recursive, it can be taken again here by a thread that already holds it.
long GH_HTTPRequest::requestID() const {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  return _requestID;
}

uint64_t GH_HTTPRequest::totalBytesRead() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _totalBytesRead;
}

bool GH_HTTPRequest::connectionCanBeReused() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _connectionCanBeReused;
}

double GH_HTTPRequest::persistentConnectionTimeoutSeconds() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _persistentConnectionTimeoutSeconds;
}

// Written under the same lock its reader takes, so the two never interleave.
void GH_HTTPRequest::setPersistentConnectionTimeoutSeconds(double s) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _persistentConnectionTimeoutSeconds = s;
}

bool GH_HTTPRequest::downloadComplete() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _downloadComplete;
}

// Gives nothing both when no activity has been stamped yet (zero) and while _awaitingCredentials
// is set; the caller cannot tell these two cases apart.
std::optional<double> GH_HTTPRequest::lastActivityTime() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (_lastActivityTime == 0 || _awaitingCredentials) return std::nullopt;
  return _lastActivityTime;
}

uint64_t GH_HTTPRequest::lastBytesRead() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _lastBytesRead;
}

uint64_t GH_HTTPRequest::lastBytesSent() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  // The sent-byte count lives in the _upload part of the request, still guarded by _cancelledLock.
  return _upload.lastBytesSent;
}

bool GH_HTTPRequest::needsRedirect() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _needsRedirect;
}

bool GH_HTTPRequest::willRetryRequest() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _willRetryRequest;
}

// The optional dictionary is copied out while the lock is held, so the caller's copy does not
// change if the field is replaced later.
std::optional<platform::Dictionary> GH_HTTPRequest::requestCredentials() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _requestCredentials;
}

std::optional<platform::Dictionary> GH_HTTPRequest::proxyCredentials() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _proxyCredentials;
}

bool GH_HTTPRequest::updatedProgress() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _updatedProgress;
}

// Returns a shared_ptr, so the caller shares ownership of the PAC file request for as long as it
// keeps the pointer.
std::shared_ptr<GH_HTTPRequest> GH_HTTPRequest::PACFileRequest() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _PACFileRequest;
}

uint64_t GH_HTTPRequest::uploadBufferSize() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _upload.uploadBufferSize;
}

void GH_HTTPRequest::setUploadBufferSize(uint64_t size) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _upload.uploadBufferSize = size;
}

// Guarded by the class-wide connectionsLock, not the per-request one; without connection info the
// result is an empty Value.
platform::Value GH_HTTPRequest::connectionID() const {
  std::lock_guard<std::recursive_mutex> lock(classState().connectionsLock);
  return _connectionInfo ? _connectionInfo->get("id") : platform::Value();
}

// Chosen only by _synchronous, read without any lock: synchronous requests run in their own named
// mode, all others in the default one.
std::string GH_HTTPRequest::runLoopMode() const {
  return _synchronous ? "GH_HTTPRequestRunLoopMode" : "kCFRunLoopDefaultMode";
}
