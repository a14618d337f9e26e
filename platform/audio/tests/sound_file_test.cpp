/*
 * Checks SoundFile reading and writeSoundFile writing on files in a temporary directory that each
 * test owns. It covers round trips through the module's own writer, files made directly with
 * libsndfile in formats the writer does not produce, and MP3 encoding and decoding. It also covers
 * error reporting for missing, garbage and truncated input. Finally it checks the two read-ahead
 * paths, prefetchSoundFiles with readSoundFile and openSoundFilesAhead with SoundFile::open, which
 * must hand over exactly what a direct read gives.
 */
#include "platform/audio/sound_file.h"
#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace platform::audio {
namespace {

class SoundFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp_.path();
  }

  static std::vector<int16_t> ramp(size_t n, int channels) {
    std::vector<int16_t> v(n * channels);
    // Values step by 37 and wrap within 20000, so they span -10000 to 9999; indices 0, 1 and 2
    // give -10000, -9963 and -9926. Channels are filled interleaved from the same sequence, so the
    // channels of one frame differ.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    return v;
  }
  // A file in a format writeSoundFile does not make.
  void writeRaw(const std::filesystem::path& p, int format, int channels) {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = channels;
    info.format = format;
    // 800 frames at 8000 Hz is 0.1 s of audio. A failed ASSERT only leaves this helper, and the
    // caller's own check on open then fails.
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    auto data = ramp(800, channels);
    sf_writef_short(f, data.data(), 800);
    sf_close(f);
  }
  platform::testutil::TempDir tmp_;
  std::filesystem::path dir;
};

TEST_F(SoundFileTest, CafRoundTripKeepsSamplesAndDescribesLittleEndianPcm) {
  auto samples = ramp(1000, 2);
  ASSERT_TRUE(writeSoundFile(dir / "a.caf", 22050, 2, samples));
  // 1000 stereo frames means 2000 samples; the reported format must say 16-bit little-endian
  // linear PCM at the rate written.
  auto f = SoundFile::open(dir / "a.caf");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->format().sampleRate, 22050);
  EXPECT_EQ(f->format().channels, 2);
  EXPECT_EQ(f->format().frames, 1000);
  EXPECT_TRUE(f->format().linearPCM);
  EXPECT_EQ(f->format().bitsPerChannel, 16);
  EXPECT_FALSE(f->format().bigEndian);
  EXPECT_EQ(f->readAll(), samples);
  // Reading again from a frame in the middle.
  ASSERT_TRUE(f->seek(500));
  int16_t two[4];
  EXPECT_EQ(f->readFrames(two, 2), 2);
  EXPECT_EQ(two[0], samples[1000]);
  EXPECT_EQ(f->readFrames(two, 0), 0);
}

TEST_F(SoundFileTest, DescribesByteOrderAndSampleKinds) {
  struct Case {
    const char* file;
    int format;
    bool linear;
    int bits;
    bool bigEndian;
  };
  const Case cases[] = {
      {"be16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, true, 16, true},
      {"default16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, true, 16, true},  // CAF's own order is big-endian
      {"le24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, true, 24, false},
      {"s8.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_S8, true, 8, true},
      {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, false, 0, false},
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true, 8, false},
  };
  // Every case writes 800 mono frames, so each decode must hold exactly 800 samples whatever the
  // width, sign or byte order; float has no bit width and is not reported as linear PCM.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeRaw(dir / c.file, c.format, 1);
    auto f = SoundFile::open(dir / c.file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->format().linearPCM, c.linear);
    EXPECT_EQ(f->format().bitsPerChannel, c.bits);
    EXPECT_EQ(f->format().bigEndian, c.bigEndian);
    auto pcm = f->readAll();
    ASSERT_EQ(pcm.size(), 800u);
    // Float samples are scaled to 16 bits, not truncated to zero.
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 5000);
  }
}

TEST_F(SoundFileTest, Mp3IsWrittenAndDecodedToAboutTheSameLength) {
  // One second of mono tone at 22050 Hz with amplitude 8000, whose RMS is about 5657.
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  std::string err;
  ASSERT_TRUE(writeSoundFile(dir / "m.mp3", 22050, 1, tone, &err)) << err;
  auto f = SoundFile::open(dir / "m.mp3");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->format().compressed);
  EXPECT_FALSE(f->format().linearPCM);
  auto pcm = f->readAll();
  // The encoder's padding and framing change the length, so the decoded length only has to come
  // within 2000 frames.
  EXPECT_NEAR(static_cast<double>(pcm.size()), 22050.0, 2000.0);
  double energy = 0;
  for (int16_t s : pcm) energy += double(s) * s;
  EXPECT_GT(std::sqrt(energy / pcm.size()), 2000.0);  // still the tone, not silence
}

TEST_F(SoundFileTest, BadInputIsAnErrorNotACrash) {
  std::string err;
  EXPECT_EQ(SoundFile::open(dir / "missing.caf", &err), nullptr);
  EXPECT_FALSE(err.empty());

  std::ofstream(dir / "text.caf") << "this is not a sound file at all";
  EXPECT_EQ(SoundFile::open(dir / "text.caf", &err), nullptr);

  // A truncated file: the header promises more than is there.
  ASSERT_TRUE(writeSoundFile(dir / "cut.caf", 22050, 1, ramp(5000, 1)));
  // Halving the file keeps the header but loses samples, so opening may fail outright; if it
  // succeeds, fewer than 5000 frames must come back.
  std::filesystem::resize_file(dir / "cut.caf", std::filesystem::file_size(dir / "cut.caf") / 2);
  if (auto f = SoundFile::open(dir / "cut.caf")) {
    EXPECT_LT(f->readAll().size(), 5000u);
  }

  // An unknown extension, a missing directory and zero channels each fail with a message rather
  // than writing.
  EXPECT_FALSE(writeSoundFile(dir / "x.ogx", 22050, 1, ramp(10, 1), &err));
  EXPECT_FALSE(writeSoundFile(dir / "nodir/x.caf", 22050, 1, ramp(10, 1), &err));
  EXPECT_FALSE(writeSoundFile(dir / "zero.caf", 22050, 0, {}, &err));
}

TEST_F(SoundFileTest, AFileReadAheadIsHandedOverAsReadingItThenWouldGiveIt) {
  ASSERT_TRUE(writeSoundFile(dir / "mono.caf", 22050, 1, ramp(3000, 1)));
  ASSERT_TRUE(writeSoundFile(dir / "stereo.wav", 44100, 2, ramp(2000, 2)));
  const std::vector<std::filesystem::path> files = {dir / "mono.caf", dir / "stereo.wav", dir / "missing.caf"};
  // The list includes a missing file so the read-ahead failure path is checked against the direct
  // one.
  prefetchSoundFiles(files);
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    std::string direct, ahead;
    auto file = SoundFile::open(f, &direct);
    auto got = readSoundFile(f, &ahead);
    // The read-ahead result must exist exactly when a direct open succeeds, and must match its
    // rate, channels, bit width and samples.
    ASSERT_EQ(got.has_value(), file != nullptr) << ahead;
    if (!got) {
      EXPECT_FALSE(ahead.empty());
      continue;
    }
    EXPECT_EQ(got->format.sampleRate, file->format().sampleRate);
    EXPECT_EQ(got->format.channels, file->format().channels);
    EXPECT_EQ(got->format.bitsPerChannel, file->format().bitsPerChannel);
    EXPECT_EQ(got->samples, file->readAll());
  }
  // Taken once: a second read reads the file again.
  auto again = readSoundFile(dir / "mono.caf");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->samples.size(), 3000u);
  // Releases whatever is still held from the prefetch.
  dropPrefetchedSounds();
}

TEST_F(SoundFileTest, AFileOpenedAheadIsHandedOverOnceAtItsStart) {
  ASSERT_TRUE(writeSoundFile(dir / "song.mp3", 22050, 2, ramp(22050, 2)));
  openSoundFilesAhead({dir / "song.mp3", dir / "missing.mp3"});
  // openNow gives a reference decode of the whole file to compare both rounds against.
  auto fresh = SoundFile::openNow(dir / "song.mp3");
  ASSERT_TRUE(fresh);
  const std::vector<int16_t> whole = fresh->readAll();
  // Round 0 takes the file opened ahead and round 1 opens it again; both must start at frame zero
  // and yield the full decode.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "opened ahead" : "opened again");
    auto file = SoundFile::open(dir / "song.mp3");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->format().frames, fresh->format().frames);
    EXPECT_EQ(file->readAll(), whole);
  }
  std::string why;
  EXPECT_FALSE(SoundFile::open(dir / "missing.mp3", &why));
  EXPECT_FALSE(why.empty()) << "the failure met ahead is told as it would have been";
}

}  // namespace
}  // namespace platform::audio
