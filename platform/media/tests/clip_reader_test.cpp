/*
 * Checks ClipReader against the clip built at BOWLING_MEDIA_CLIP: its stream properties, the order
 * and content of every unit it reads, its refusal of inputs that are not clips, and that damaged
 * clips still reach an end.
 */
#include "platform/media/clip_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace platform::media {
namespace {

std::vector<std::uint8_t> clipBytes() {
  std::ifstream in(BOWLING_MEDIA_CLIP, std::ios::binary);
  // A missing file yields an empty vector, which the tests then treat like any other input.
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ClipReader, ReadsTheGeneratedClipToItsEnd) {
  std::string error;
  auto reader = ClipReader::open(clipBytes(), &error);
  ASSERT_TRUE(reader) << error;
  EXPECT_TRUE(reader->hasVideo());
  EXPECT_TRUE(reader->hasAudio());
  EXPECT_EQ(reader->width(), 240);
  EXPECT_EQ(reader->height(), 160);
  EXPECT_EQ(reader->sampleRate(), 44100);
  EXPECT_EQ(reader->channels(), 1);
  EXPECT_NEAR(reader->duration(), 3.0, 0.1);

  int pictures = 0, changed = 0;
  double lastPicture = -1, lastSound = -1, energy = 0;
  size_t samples = 0;
  std::vector<std::uint8_t> previous;
  ClipUnit unit;
  while (reader->next(unit)) {
    if (unit.kind == ClipUnit::Kind::video) {
      ++pictures;
      EXPECT_GT(unit.time, lastPicture);
      lastPicture = unit.time;
      ASSERT_EQ(unit.picture.rgba.size(), 240u * 160 * 4);
      // Byte 3 is the first pixel's alpha, which must be opaque.
      EXPECT_EQ(unit.picture.rgba[3], 255);
      // Counts consecutive picture pairs that differ; 45 pictures give 44 pairs, so every picture
      // must differ from the one before.
      changed += !previous.empty() && previous != unit.picture.rgba;
      previous = unit.picture.rgba;
    } else {
      EXPECT_GE(unit.time, lastSound);
      lastSound = unit.time;
      samples += unit.samples.size();
      for (auto s : unit.samples) energy += double(s) * s;
    }
  }
  EXPECT_FALSE(reader->failed());
  EXPECT_EQ(pictures, 45);
  EXPECT_EQ(changed, 44) << "every picture moves";
  // At 15 pictures a second, the last of 45 starts at 44 / 15, about 2.93 seconds.
  EXPECT_NEAR(lastPicture, 44.0 / 15, 0.01);
  EXPECT_NEAR(double(samples) / 44100, 3.0, 0.1);
  // The RMS over all samples must be clearly above silence.
  EXPECT_GT(std::sqrt(energy / samples), 3000) << "the tone is heard";
}

TEST(ClipReader, RefusesWhatIsNotAClip) {
  const auto clip = clipBytes();
  ASSERT_GT(clip.size(), 4096u);
  std::string text = "this is not a movie";
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"empty", {}},
      {"text", {text.begin(), text.end()}},
      {"the first bytes only", {clip.begin(), clip.begin() + 64}},
      {"a PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13}},
  };
  for (const auto& [name, bytes] : cases) {
    std::string error;
    // Each case must both fail to open and leave a non-empty error message.
    EXPECT_FALSE(ClipReader::open(bytes, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(ClipReader, ADamagedClipEndsWithoutCrashing) {
  // The cut copy is taken before the scrambling below, so the two damaged inputs are independent.
  auto clip = clipBytes();
  // Cut in the middle of the media data: whatever opens reads to an end.
  std::vector<std::uint8_t> cut(clip.begin(), clip.begin() + clip.size() / 2);
  // Failing to open is acceptable; only a reader that does open must come to a stop.
  if (auto reader = ClipReader::open(cut)) {
    ClipUnit unit;
    // The 10000 cap keeps a reader that never ends from hanging the test, and reaching it fails
    // the check that follows.
    int n = 0;
    while (reader->next(unit) && n < 10000) ++n;
    EXPECT_LT(n, 10000);
  }
  // Scrambled media bytes after the header.
  for (size_t i = clip.size() / 3; i < clip.size(); i += 7) clip[i] ^= 0x5a;
  if (auto reader = ClipReader::open(clip)) {
    ClipUnit unit;
    int n = 0;
    while (reader->next(unit) && n < 10000) ++n;
    EXPECT_LT(n, 10000);
  }
}

}  // namespace
}  // namespace platform::media
