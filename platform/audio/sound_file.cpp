/*
 * Opens sound files through libsndfile, describes each one's format as a StreamFormat and hands
 * out its frames as interleaved 16-bit samples. Two path-keyed prefetch caches sit in front of the
 * slow work. SoundFile::open() takes a file opened ahead by openSoundFilesAhead() and otherwise
 * falls back to openNow(). readSoundFile() takes a whole sound read ahead by prefetchSoundFiles()
 * and otherwise reads it with readNow(), which itself goes through open(). Every sf_open, for
 * reading or writing, passes through the one mutex in openSndfile.
 */
#include "platform/audio/sound_file.h"

#include <sndfile.h>

#include <mutex>
#include <utility>

#include "platform/runloop/prefetch.h"

namespace platform::audio {
namespace {

// SoundFile keeps its handle as void*; this turns it back into the library's type.
SNDFILE* handle(void* p) { return static_cast<SNDFILE*>(p); }

// One open at a time: a failed one leaves its reason in the library's one
// global buffer, which another thread's failure would overwrite as it is read.
SNDFILE* openSndfile(const std::filesystem::path& path, int mode, SF_INFO& info, std::string* error) {
  static std::mutex openMutex;
  std::lock_guard<std::mutex> lock(openMutex);
  SNDFILE* f = sf_open(path.c_str(), mode, &info);
  if (!f && error) *error = sf_strerror(nullptr);
  return f;
}

void describe(const SF_INFO& info, StreamFormat& f) {
  f.sampleRate = info.samplerate;
  f.channels = info.channels;
  // A negative length, or one as large as SF_COUNT_MAX, is reported as -1 (unknown).
  f.frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const int endian = info.format & SF_FORMAT_ENDMASK;
  // Integer PCM sets linearPCM and its bit width. Float and double leave linearPCM false, bits at
  // 0 and compressed false. Every other subtype counts as compressed; for example, PCM_16 in a WAV
  // gives linearPCM with 16 bits.
  switch (sub) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: f.linearPCM = true; f.bitsPerChannel = 8; break;
    case SF_FORMAT_PCM_16: f.linearPCM = true; f.bitsPerChannel = 16; break;
    case SF_FORMAT_PCM_24: f.linearPCM = true; f.bitsPerChannel = 24; break;
    case SF_FORMAT_PCM_32: f.linearPCM = true; f.bitsPerChannel = 32; break;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE: break;
    default: f.compressed = true; break;
  }
  // Explicit little-endian or CPU order leaves bigEndian false; an AIFF at the file's default
  // order comes out big-endian.
  if (endian == SF_ENDIAN_BIG) {
    f.bigEndian = true;
  } else if (endian == SF_ENDIAN_FILE) {
    // The containers whose default byte order is big-endian.
    f.bigEndian = major == SF_FORMAT_CAF || major == SF_FORMAT_AIFF || major == SF_FORMAT_AU;
  }
}

// The result of one opening made on the helper thread: a null file carries the reason in error.
struct Opened {
  std::unique_ptr<SoundFile> file;
  std::string error;
};

// Few are asked for (the music of the lane about to be played), and each
// holds an open file until taken.
platform::Prefetch<Opened>& openedAhead() {
  static platform::Prefetch<Opened> p(4);
  return p;
}

}  // namespace

std::unique_ptr<SoundFile> SoundFile::open(const std::filesystem::path& path, std::string* error) {
  // The key is path.string(), as in openSoundFilesAhead(), so the same file spelled differently
  // misses the cache and is opened again here.
  if (std::optional<Opened> ahead = openedAhead().take(path.string())) {
    // An opening that failed ahead is reported with its own error and is not retried.
    if (!ahead->file && error) *error = ahead->error;
    return std::move(ahead->file);
  }
  return openNow(path, error);
}

void openSoundFilesAhead(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, platform::Prefetch<Opened>::Work>> jobs;
  for (const std::filesystem::path& path : paths) {
    // The path is captured by value because the job runs later, on the helper thread.
    jobs.emplace_back(path.string(), [path] {
      Opened o;
      o.file = SoundFile::openNow(path, &o.error);
      return o;
    });
  }
  openedAhead().start(std::move(jobs), 1);
}

std::unique_ptr<SoundFile> SoundFile::openNow(const std::filesystem::path& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* f = openSndfile(path, SFM_READ, info, error);
  if (!f) return nullptr;
  // A file the library accepts but with no channels or rate is closed and refused; readAll() and
  // writing both multiply or divide by the channel count.
  if (info.channels <= 0 || info.samplerate <= 0) {
    if (error) *error = "no audio stream";
    sf_close(f);
    return nullptr;
  }
  // Float samples read as 16-bit are scaled from -1..1, not truncated.
  sf_command(f, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
  std::unique_ptr<SoundFile> s(new SoundFile());
  s->sndfile_ = f;
  s->path_ = path;
  describe(info, s->format_);
  return s;
}

SoundFile::~SoundFile() {
  if (sndfile_) sf_close(handle(sndfile_));
}

// out must hold frames × channels samples. A request of zero or fewer frames never reaches the
// library, and a negative library result becomes 0.
int64_t SoundFile::readFrames(int16_t* out, int64_t frames) {
  if (frames <= 0) return 0;
  sf_count_t n = sf_readf_short(handle(sndfile_), out, frames);
  return n > 0 ? n : 0;
}

std::vector<int16_t> SoundFile::readAll() {
  std::vector<int16_t> all;
  const int ch = format_.channels;
  // The length the header gives, when believable, is taken in one allocation
  // rather than grown (and copied) chunk by chunk; a wrong one costs nothing more.
  constexpr int64_t kReserveLimit = int64_t{1} << 22;  // samples (8 MB)
  // Example: a stereo minute at 44100 Hz is 2,646,000 frames, above the limit of 2,097,152 frames
  // per channel, so nothing is reserved. The same minute in mono is reserved in full. An unknown
  // length (-1) never reserves.
  if (format_.frames > 0 && ch > 0 && format_.frames <= kReserveLimit / ch)
    all.reserve(static_cast<size_t>(format_.frames * ch));
  const int64_t chunk = 16384;
  std::vector<int16_t> buf(static_cast<size_t>(chunk * ch));
  // The loop reads from the current position in 16384-frame passes and stops at the first empty
  // read, whether at the end or on an error.
  for (;;) {
    int64_t n = readFrames(buf.data(), chunk);
    if (n <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n * ch);
  }
  return all;
}

namespace {

struct Read {
  std::optional<SoundData> data;
  std::string error;
};

// This goes through open(), so a file already opened ahead is used rather than opened a second
// time.
std::optional<SoundData> readNow(const std::filesystem::path& path, std::string* error) {
  auto file = SoundFile::open(path, error);
  if (!file) return std::nullopt;
  SoundData d;
  d.format = file->format();
  d.samples = file->readAll();
  return d;
}

// A launch's effects are small and read quickly: one helper keeps ahead.
platform::Prefetch<Read>& prefetchedSounds() {
  static platform::Prefetch<Read> p(8);
  return p;
}

}  // namespace

std::optional<SoundData> readSoundFile(const std::filesystem::path& path, std::string* error) {
  if (std::optional<Read> ahead = prefetchedSounds().take(path.string())) {
    if (!ahead->data && error) *error = ahead->error;
    return std::move(ahead->data);
  }
  return readNow(path, error);
}

void prefetchSoundFiles(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::pair<std::string, platform::Prefetch<Read>::Work>> jobs;
  for (const std::filesystem::path& path : paths) {
    jobs.emplace_back(path.string(), [path] {
      Read r;
      r.data = readNow(path, &r.error);
      return r;
    });
  }
  prefetchedSounds().start(std::move(jobs), 1);
}

void startSoundPrefetchThread() {
  prefetchedSounds().start({}, 1);
  openedAhead().start({}, 1);
}

// Only the read-ahead cache is dropped; files opened ahead stay until taken.
void dropPrefetchedSounds() { prefetchedSounds().drop(); }

// sf_seek returns the new position or -1, so a failed or out-of-range seek gives false.
bool SoundFile::seek(int64_t frame) { return sf_seek(handle(sndfile_), frame, SEEK_SET) == frame; }

bool writeSoundFile(const std::filesystem::path& path, int sampleRate, int channels,
                    const std::vector<int16_t>& samples, std::string* error) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = channels;
  const std::string ext = path.extension().string();
  // Extensions are compared exactly, so ".WAV" is refused as unknown.
  if (ext == ".caf") {
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
  } else if (ext == ".wav") {
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  } else if (ext == ".mp3") {
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  } else {
    if (error) *error = "unknown sound file type " + ext;
    return false;
  }
  // sf_format_check tests the container and encoding together with the rate and channel count.
  if (channels <= 0 || !sf_format_check(&info)) {
    if (error) *error = "unsupported sound format for " + path.string();
    return false;
  }
  SNDFILE* f = openSndfile(path, SFM_WRITE, info, error);
  if (!f) return false;
  // Samples that do not fill a whole frame are left out; for example, 5 stereo samples write 2
  // frames.
  const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
  const bool ok = sf_writef_short(f, samples.data(), frames) == frames;
  // The file is closed even after a short write, and both failures give the same message.
  if (sf_close(f) != 0 || !ok) {
    if (error) *error = "could not write " + path.string();
    return false;
  }
  return true;
}

}  // namespace platform::audio
