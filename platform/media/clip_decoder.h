#pragma once
// The clip decoder is FFmpeg's, built as a module of its own and loaded on the
// first clip: FFmpeg's libraries and the hundred or so they pull in cost a
// launch about as much time and memory as the rest of the program together,
// and a game shows a clip seldom. ClipReader reaches it only through this table.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::media {

struct ClipUnit;

struct ClipFacts {
  int videoStream = -1;
  int audioStream = -1;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
  double duration = 0;
};

struct ClipDecoderApi {
  // Null (with `error` set) when the bytes are not a clip it plays.
  void* (*open)(std::vector<std::uint8_t>* bytes, ClipFacts* facts, std::string* error);
  // The next unit; false at the end or when the rest cannot be read (`failed` then set).
  bool (*next)(void* decoder, ClipUnit* unit, bool* failed);
  void (*close)(void* decoder);
};

}  // namespace platform::media

// The module's one entry point.
extern "C" const platform::media::ClipDecoderApi* bowling_clip_decoder_api();
