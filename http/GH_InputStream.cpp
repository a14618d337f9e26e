/*
 * Feeds a request body from memory or from a file, read in chunks through readMaxLength. When
 * GH_HTTPRequest reports throttling, each read is first cut to the request-wide upload allowance.
 * A stream tied to a request also sleeps until throttleWakeUpTime before reading. Bytes actually
 * read are then counted as used in the last second. One process-wide mutex, handed out as a
 * shared_ptr, serializes that throttling step across all streams; a file stream opens its file on
 * first use.
 */
#include "http/GH_InputStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "http/GH_HTTPRequest.h"
#include "platform/runloop/clock.h"

namespace {
std::mutex gLockGuard;
std::shared_ptr<std::mutex> gReadLock = std::make_shared<std::mutex>();

// Hands out a shared copy, recreating the mutex if cleanUpNet dropped it, so a read after cleanup
// still gets a lock.
std::shared_ptr<std::mutex> readLock() {
  std::lock_guard<std::mutex> g(gLockGuard);
  if (!gReadLock) gReadLock = std::make_shared<std::mutex>();
  return gReadLock;
}
}  // namespace

void GH_InputStream::setUpNet() {
  std::lock_guard<std::mutex> g(gLockGuard);
  if (!gReadLock) gReadLock = std::make_shared<std::mutex>();
}

void GH_InputStream::cleanUpNet() {
  std::lock_guard<std::mutex> g(gLockGuard);
  // Drops only the global reference; a reader holding its own copy keeps that mutex alive until it
  // finishes.
  gReadLock.reset();
}

std::shared_ptr<GH_InputStream> GH_InputStream::inputStreamWithDataRequest(platform::Data data,
                                                                           GH_HTTPRequest* request) {
  std::shared_ptr<GH_InputStream> s(new GH_InputStream());
  s->_data = std::move(data);
  s->_request = request;
  return s;
}

std::shared_ptr<GH_InputStream> GH_InputStream::inputStreamWithFileAtPathRequest(const std::string& path,
                                                                                 GH_HTTPRequest* request) {
  std::shared_ptr<GH_InputStream> s(new GH_InputStream());
  s->_path = path;
  s->_fromFile = true;
  s->_request = request;
  return s;
}

GH_InputStream::~GH_InputStream() { close(); }

bool GH_InputStream::open() {
  // An in-memory body has nothing to open.
  if (!_fromFile) return true;
  if (!_file) _file = std::fopen(_path.c_str(), "rb");
  return _file != nullptr;
}

void GH_InputStream::close() {
  if (_file) std::fclose(_file);
  _file = nullptr;
}

long GH_InputStream::readWrapped(uint8_t* buffer, size_t maxLength) {
  if (!_fromFile) {
    // At the end of the data this gives 0. Example: 10 bytes with _pos at 8 and maxLength 4 copies
    // 2.
    const size_t n = std::min(maxLength, _data.size() - _pos);
    std::memcpy(buffer, _data.data() + _pos, n);
    _pos += n;
    return static_cast<long>(n);
  }
  if (!_file && !open()) return -1;
  const size_t n = std::fread(buffer, 1, maxLength, _file);
  // Zero bytes without a stream error means end of file and is returned as 0; -1 marks a failure.
  if (n == 0 && std::ferror(_file)) return -1;
  return static_cast<long>(n);
}

long GH_InputStream::readMaxLength(uint8_t* buffer, size_t maxLength) {
  {
    auto lock = readLock();
    std::lock_guard<std::mutex> guard(*lock);
    if (GH_HTTPRequest::isBandwidthThrottled()) {
      const unsigned long allowance = GH_HTTPRequest::maxUploadReadLength();
      // Example: maxLength 4096 and allowance 1000 give 1000; allowance 0 gives 1, so a read still
      // moves forward; allowance 5000 leaves 4096.
      if (allowance <= maxLength) maxLength = allowance == 0 ? 1 : allowance;
      // The body is pulled by the transfer's own thread, which waits out the
      // spent second here (the request's answer waits on its read stream); on
      // a virtual clock the wait moves the clock instead.
      if (_request) {
        GH_HTTPRequest::measureBandwidthUsage();
        const double wake = GH_HTTPRequest::throttleWakeUpTime();
        const double t = platform::Clock::shared().wallSeconds();
        if (wake > t) platform::Clock::shared().sleepFor(wake - t);
      }
    }
  }
  // The read itself runs after the shared lock is released, so it does not hold up other streams'
  // throttling step.
  const long n = readWrapped(buffer, maxLength);
  // Only bytes actually read are counted; end of data (0) and errors (-1) add nothing.
  if (n > 0) GH_HTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
  return n;
}
