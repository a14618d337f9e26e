#include "http/GH_JsonUTF8Stream.h"

#include <cstring>

GH_JsonUTF8Stream::GH_JsonUTF8Stream() {
  _data.reserve(4096);
  _bytes = _data.data();
}

void GH_JsonUTF8Stream::appendData(std::string_view data) {
  if (_index >= _length) {
    // Nothing left unread: read the caller's bytes in place rather than copy
    // a whole document.
    _data.clear();
    _bytes = data.data();
    _length = data.size();
    _index = 0;
    _borrowed = true;
    return;
  }
  keepRemainder();
  if (_index > 0) {
    _data.erase(0, _index);
    _index = 0;
  }
  _data.append(data.data(), data.size());
  _bytes = _data.data();
  _length = _data.size();
}

void GH_JsonUTF8Stream::keepRemainder() {
  if (!_borrowed) return;
  _data.assign(_bytes + _index, _length - _index);
  _bytes = _data.data();
  _length = _data.size();
  _index = 0;
  _borrowed = false;
}

bool GH_JsonUTF8Stream::getSimpleString(std::optional<std::string>* out) {
  std::string_view run;
  bool ok = false;
  if (!getSimpleRun(&run, &ok)) return false;
  if (ok)
    *out = std::string(run);
  else
    out->reset();
  return true;
}

bool GH_JsonUTF8Stream::skipCharacters(const char* bytes, size_t n) {
  if (!haveRemainingCharacters(n) || std::memcmp(_bytes + _index, bytes, n) != 0) return false;
  _index += n;
  return true;
}

std::string GH_JsonUTF8Stream::stringWithRange(size_t start, size_t length) const {
  return std::string(_bytes + start, length);
}
