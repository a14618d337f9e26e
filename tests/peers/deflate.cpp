/*
 * Compresses a whole string in one deflate call, with the output buffer sized from deflateBound so
 * a single Z_FINISH pass fits; the window bits choose the gzip, zlib or raw wrapper.
 */
#include "tests/peers/deflate.h"

#include <zlib.h>

namespace peers {

std::string deflated(const std::string& in, int windowBits, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace peers
