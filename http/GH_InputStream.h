#pragma once
// The request body handed to the network: it reads from memory or a file,
// limits each read while bandwidth is throttled and counts what it read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/value.h"

class GH_HTTPRequest;

class GH_InputStream {
 public:
  static std::shared_ptr<GH_InputStream> inputStreamWithDataRequest(platform::Data data, GH_HTTPRequest* request);
  static std::shared_ptr<GH_InputStream> inputStreamWithFileAtPathRequest(const std::string& path,
                                                                          GH_HTTPRequest* request);
  ~GH_InputStream();

  // The count read, 0 at the end, negative on a read failure.
  long readMaxLength(uint8_t* buffer, size_t maxLength);
  bool open();
  void close();

  static void setUpNet();
  static void cleanUpNet();

 private:
  GH_InputStream() = default;
  long readWrapped(uint8_t* buffer, size_t maxLength);

  platform::Data _data;
  size_t _pos = 0;
  std::string _path;
  FILE* _file = nullptr;
  bool _fromFile = false;
  GH_HTTPRequest* _request = nullptr;  // not retained: the request owns this stream
};
