#pragma once
// Reads a movie clip (an MP4/QuickTime file held in memory) with FFmpeg's
// libraries: pictures come out as RGBA images, sound as interleaved 16-bit
// samples, one unit at a time in the file's order. Clips come from servers,
// so the reader takes only the MP4 family of containers, a short list of
// decoders, pictures of a phone-sized limit, and never opens another file or
// URL that a container points at.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/image.h"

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

  bool hasVideo() const { return videoStream_ >= 0; }
  bool hasAudio() const { return audioStream_ >= 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Of the samples handed out: 1 or 2 channels.
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  // Seconds, as the container states it (0 when it does not).
  double duration() const { return duration_; }

  // The next picture or piece of sound; false at the end of the clip or when
  // the rest cannot be read (failed() then tells).
  bool next(ClipUnit& unit);
  bool failed() const { return failed_; }

  struct State;

 private:
  ClipReader() = default;
  bool receive(int stream, ClipUnit& unit);
  bool convertPicture(ClipUnit& unit);
  bool convertSound(ClipUnit& unit);

  std::unique_ptr<State> s_;
  int videoStream_ = -1;
  int audioStream_ = -1;
  int width_ = 0;
  int height_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  double duration_ = 0;
  bool draining_ = false;
  bool failed_ = false;
};

}  // namespace platform::media
