#pragma once
// Reading sound files (CAF, WAV, AIFF, MP3, ...) through libsndfile.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

struct StreamFormat {
  int sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;         // -1 when the length is not known
  bool linearPCM = false;     // integer PCM samples (as opposed to float or compressed)
  int bitsPerChannel = 0;     // for linear PCM: 8, 16, 24 or 32; 0 otherwise
  bool bigEndian = false;     // sample byte order stored in the file
  bool compressed = false;    // MP3, Vorbis, ... (decoded to 16-bit PCM on read)
};

class SoundFile {
 public:
  // Null (with `error` set) when the file is missing or not a sound file.
  // A file opened ahead by openSoundFilesAhead() is handed over.
  static std::unique_ptr<SoundFile> open(const std::filesystem::path& path, std::string* error = nullptr);
  // Opens it here and now.
  static std::unique_ptr<SoundFile> openNow(const std::filesystem::path& path, std::string* error = nullptr);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  const StreamFormat& format() const { return format_; }
  const std::filesystem::path& path() const { return path_; }

  // Reads up to `frames` interleaved 16-bit frames into `out`; returns the
  // number of frames read (0 at the end of the file).
  int64_t readFrames(int16_t* out, int64_t frames);
  // Reads every remaining frame as interleaved 16-bit samples.
  std::vector<int16_t> readAll();
  bool seekToStart() { return seek(0); }
  bool seek(int64_t frame);

 private:
  SoundFile() = default;
  void* sndfile_ = nullptr;
  StreamFormat format_;
  std::filesystem::path path_;
};

// A whole sound file: its format and every frame as interleaved 16-bit samples.
struct SoundData {
  StreamFormat format;
  std::vector<int16_t> samples;
};

// SoundFile::open() then readAll(): empty (with `error` set) when the file
// cannot be opened. A file read ahead by prefetchSoundFiles() is handed over
// rather than read again (see platform/runloop/prefetch.h).
std::optional<SoundData> readSoundFile(const std::filesystem::path& path, std::string* error = nullptr);
// Starts reading the files on a helper thread; the thread can be started
// ahead, before the files are known (startSoundPrefetchThread also starts
// the one of openSoundFilesAhead). dropPrefetchedSounds() ends it and frees
// what nobody asked for.
void prefetchSoundFiles(const std::vector<std::filesystem::path>& paths);
void startSoundPrefetchThread();
void dropPrefetchedSounds();

// Starts opening the files on a helper thread, for a later SoundFile::open()
// of the same path to take over: a compressed file is read through to learn
// its length as it opens (an MP3 of a few minutes takes tens of
// milliseconds), which should not fall on the frame that starts its music.
void openSoundFilesAhead(const std::vector<std::filesystem::path>& paths);

// Writes interleaved 16-bit samples as a sound file; the format comes from the
// extension: ".caf" little-endian PCM, ".wav" PCM, ".mp3" MPEG layer III.
bool writeSoundFile(const std::filesystem::path& path, int sampleRate, int channels,
                    const std::vector<int16_t>& samples, std::string* error = nullptr);

}  // namespace platform::audio
