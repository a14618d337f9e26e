// The JSON reader on arbitrary bytes: no crash, no hang, and whatever it
// accepts writes back to text that reads as the same value. The text is also
// fed in two pieces to the stream parser, which must read exactly what the
// whole-document reader reads, and the whole-value writer must write exactly
// what the stream writer's calls write.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "http/GH_JsonParser.h"
#include "http/GH_JsonStreamParser.h"
#include "http/GH_JsonStreamParserAdapter.h"
#include "http/GH_JsonStreamWriter.h"
#include "http/GH_JsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  GH_JsonParser parser;
  auto value = parser.objectWithString(text);

  if (size > 1) {
    GH_JsonStreamParserAccumulator acc;
    GH_JsonStreamParserAdapter adapter;
    adapter.setDelegate(&acc);
    GH_JsonStreamParser stream;
    stream.setDelegate(&adapter);
    const size_t cut = data[0] % size;
    int status = stream.parse(text.substr(0, cut));
    if (status != GH_JsonParserError) status = stream.parse(text.substr(cut));
    if ((status == GH_JsonParserComplete) != value.has_value()) abort();
    if (value && !(*acc.value() == *value)) abort();
    // Same order of keys and same number texts too, not only equal values.
    if (value && GH_JsonWriter().stringWithObject(*acc.value()) != GH_JsonWriter().stringWithObject(*value)) abort();
  }

  if (!value) return 0;
  for (bool human : {false, true}) {
    GH_JsonWriter writer;
    writer.setHumanReadable(human);
    writer.setSortKeys(size % 2);
    auto out = writer.stringWithObject(*value);
    if (!out) abort();
    // The whole value in one pass writes what the stream writer's calls write.
    GH_JsonStreamWriterAccumulator acc;
    GH_JsonStreamWriter stream;
    stream.setDelegate(&acc);
    stream.setHumanReadable(human);
    stream.setSortKeys(size % 2);
    if (!stream.writeValue(*value) || acc.data() != *out) abort();
    GH_JsonParser again;
    auto back = again.objectWithString(*out);
    if (!back || !(*back == *value)) abort();
  }
  return 0;
}
