#pragma once
// The parser's byte buffer: text arrives in pieces and is read from a position.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/GH_JsonScan.h"

class GH_JsonUTF8Stream {
 public:
  GH_JsonUTF8Stream();

  // Drops what has been read, then appends. When everything before has been
  // read, the bytes are only borrowed until keepRemainder().
  void appendData(std::string_view data);
  // Copies the unread bytes of borrowed data into the stream's own buffer.
  void keepRemainder();

  // The byte at the position, as a signed byte widened to 16 bits; false at the end.
  bool getUnichar(char16_t* ch) const {
    if (_index >= _length) return false;
    *ch = static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(_bytes[_index])));
    return true;
  }
  // Advances (even when it then answers false) and reads.
  bool getNextUnichar(char16_t* ch) {
    ++_index;
    return getUnichar(ch);
  }
  void skip() { ++_index; }
  void skipWhitespace() {
    while (_index < _length) {
      const char c = _bytes[_index];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++_index;
    }
  }
  // Reads a run of plain string bytes; false when the run reaches the end of the
  // buffer. The run is nullopt when it is not valid UTF-8.
  bool getSimpleString(std::optional<std::string>* out);
  // The same run as a view into the buffer (valid until the next append);
  // `utf8Ok` tells whether it is valid UTF-8.
  bool getSimpleRun(std::string_view* run, bool* utf8Ok);  // inline, below
  bool haveRemainingCharacters(size_t n) const { return _length - _index >= n; }
  bool skipCharacters(const char* bytes, size_t n);
  std::string stringWithRange(size_t start, size_t length) const;

  size_t index() const { return _index; }
  void setIndex(size_t i) { _index = i; }
  size_t length() const { return _length; }
  const char* bytes() const { return _bytes; }

 private:
  const char* _bytes = nullptr;
  std::string _data;
  size_t _length = 0;
  size_t _index = 0;
  bool _borrowed = false;
};

// On the string path of every document, so defined where it can be inlined.
inline bool GH_JsonUTF8Stream::getSimpleRun(std::string_view* run, bool* utf8Ok) {
  const char* const start = _bytes + _index;
  const char* const end = _bytes + _length;
  bool high = false;
  const char* const stop = GH_JsonScan::findStop(start, end, &high);
  _index = static_cast<size_t>(stop - _bytes);
  if (stop == end) return false;
  *run = std::string_view(start, static_cast<size_t>(stop - start));
  *utf8Ok = !high || GH_JsonScan::validUtf8(start, stop);
  return true;
}
