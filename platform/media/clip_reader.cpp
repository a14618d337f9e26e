/*
 * Loads the decoder module the first time a clip is opened and passes each reader's open, next and
 * close through the function table the module exports. The module and its table are kept for the
 * life of the process. A failed load is remembered, and its message becomes the error of every
 * later open.
 */
#include "platform/media/clip_reader.h"

#include <dlfcn.h>

#include <mutex>

namespace platform::media {
namespace {

struct LoadedDecoder {
  const ClipDecoderApi* api = nullptr;
  std::string error;
};

// Loaded once, kept for the process (FFmpeg is not made to be unloaded).
const LoadedDecoder& loadedDecoder() {
  static LoadedDecoder loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_LOCAL keeps the module's symbols out of the global namespace, so only the entry point
    // looked up below is reached.
    void* module = dlopen(ClipReader::decoderPath(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = dlerror();
      loaded.error = std::string("no clip decoder: ") + (why ? why : "not found");
      return;
    }
    using Entry = const ClipDecoderApi* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "bowling_clip_decoder_api"));
    loaded.api = entry ? entry() : nullptr;
    if (!loaded.api) loaded.error = "no clip decoder: the module has no entry point";
  });
  return loaded;
}

}  // namespace

const char* ClipReader::decoderPath() { return BOWLING_CLIP_DECODER; }

std::unique_ptr<ClipReader> ClipReader::open(std::vector<std::uint8_t> bytes, std::string* error) {
  if (bytes.empty()) {
    if (error) *error = "empty clip";
    return nullptr;
  }
  const LoadedDecoder& loaded = loadedDecoder();
  if (!loaded.api) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  std::unique_ptr<ClipReader> r(new ClipReader());
  r->api_ = loaded.api;
  // On success the decoder fills facts_ for the reader's accessors; on null, error already holds
  // the decoder's reason.
  r->decoder_ = loaded.api->open(&bytes, &r->facts_, error);
  if (!r->decoder_) return nullptr;
  return r;
}

ClipReader::~ClipReader() {
  if (decoder_) api_->close(decoder_);
}

bool ClipReader::next(ClipUnit& unit) {
  if (!decoder_) return false;
  return api_->next(decoder_, &unit, &failed_);
}

}  // namespace platform::media
