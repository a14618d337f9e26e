#pragma once
// Reads a movie clip (an MP4/QuickTime file held in memory) with FFmpeg's
// libraries, loaded with the first clip (see clip_decoder.h): pictures come out as RGBA images, sound as interleaved 16-bit
// samples, one unit at a time in the file's order. Clips come from servers,
// so the reader takes only the MP4 family of containers, a short list of
// decoders, pictures of a phone-sized limit, and never opens another file or
// URL that a container points at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/media/clip_decoder.h"

namespace platform::media {

// Pictures larger than this on either side are refused.
inline constexpr int kMaxClipDimension = 2048;

struct ClipUnit {
  enum class Kind { video, audio };
  Kind kind = Kind::video;
  double time = 0;                 // seconds from the clip's start
  image::Image picture;            // video: opaque RGBA, top row first
  std::vector<std::int16_t> samples;  // audio: interleaved, `channels` per frame
};

class ClipReader {
 public:
  // Null (with `error` set) when the bytes are not a clip this reader plays.
  static std::unique_ptr<ClipReader> open(std::vector<std::uint8_t> bytes, std::string* error = nullptr);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  bool hasVideo() const { return facts_.videoStream >= 0; }
  bool hasAudio() const { return facts_.audioStream >= 0; }
  int width() const { return facts_.width; }
  int height() const { return facts_.height; }
  // Of the samples handed out: 1 or 2 channels.
  int sampleRate() const { return facts_.sampleRate; }
  int channels() const { return facts_.channels; }
  // Seconds, as the container states it (0 when it does not).
  double duration() const { return facts_.duration; }

  // The next picture or piece of sound; false at the end of the clip or when
  // the rest cannot be read (failed() then tells).
  bool next(ClipUnit& unit);
  bool failed() const { return failed_; }

  // The decoder module's path, where it was built.
  static const char* decoderPath();

 private:
  ClipReader() = default;

  const ClipDecoderApi* api_ = nullptr;
  void* decoder_ = nullptr;
  ClipFacts facts_;
  bool failed_ = false;
};

}  // namespace platform::media
