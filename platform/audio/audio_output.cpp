/*
 * Chooses, opens and shares the process's single OpenAL device and context. The backend comes from
 * configureOutput() or, without it, from environment variables and a probe for sound hardware.
 * prepareOpenALSoft() then sets OpenAL Soft's environment, and for the wave writer a temporary
 * configuration file, before the device opens. The shared state sits in the globals below under
 * gMutex: shared() opens on first use and tries only once, openSharedAhead() moves that opening
 * onto a helper thread that shared() and closeShared() wait for, and closeShared() frees the
 * output and allows a reopen.
 */
#include "platform/audio/audio_output.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/foundation/log.h"

namespace platform::audio {
namespace {

// Guards every global below; the condition variable waits on it.
std::mutex gMutex;
bool gConfigured = false;
OutputConfig gConfig;
// The shared output; null before the first opening and after an opening that failed.
Output* gShared = nullptr;
// Set once an opening has been tried, so a failure is not retried until closeShared() clears it.
bool gOpenTried = false;
// An opening ahead under way on gOpener; shared() and closeShared() wait for it.
bool gOpening = false;
std::condition_variable gOpened;
// The helper thread of openSharedAhead(); it is joined before being replaced and at exit.
std::thread gOpener;

// Registered with atexit: it waits until any helper has published its result, then joins it, since
// destroying a still joinable std::thread at exit calls std::terminate.
void joinOpener() {
  std::unique_lock<std::mutex> lock(gMutex);
  gOpened.wait(lock, [] { return !gOpening; });
  if (gOpener.joinable()) gOpener.join();
}

// Whether a sound server or a sound card is there to be opened.
bool soundHardwareLikely() {
  // Errors go into ec and are ignored, so a path that cannot be checked counts as absent.
  std::error_code ec;
  if (std::getenv("PULSE_SERVER")) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR");
      run && (std::filesystem::exists(std::filesystem::path(run) / "pulse" / "native", ec) ||
              std::filesystem::exists(std::filesystem::path(run) / "pipewire-0", ec)))
    return true;
  // An empty /dev/snd counts as no sound card.
  return std::filesystem::exists("/dev/snd", ec) && !std::filesystem::is_empty("/dev/snd", ec);
}

// Precedence: a non-empty BOWLING_AUDIO_WAVE wins, then BOWLING_AUDIO=null, then the hardware
// probe. The probe is skipped when ALSOFT_DRIVERS is set, so an explicit driver list keeps the
// System backend even on a machine without sound.
OutputConfig configFromEnvironment() {
  OutputConfig c;
  if (const char* wave = std::getenv("BOWLING_AUDIO_WAVE"); wave && *wave) {
    c.backend = OutputBackend::WaveFile;
    c.waveFile = wave;
  } else if (const char* mode = std::getenv("BOWLING_AUDIO"); mode && std::string(mode) == "null") {
    c.backend = OutputBackend::Null;
  } else if (!std::getenv("ALSOFT_DRIVERS") && !soundHardwareLikely()) {
    // A machine without sound still mixes (sources play and end in time),
    // into nothing.
    c.backend = OutputBackend::Null;
  }
  return c;
}

// OpenAL Soft takes its driver list from the environment and the wave file's
// name from a configuration file; both are read once, at the first ALC call.
std::filesystem::path prepareOpenALSoft(const OutputConfig& c) {
  std::filesystem::path conf;
  if (c.backend == OutputBackend::WaveFile) {
    // The process id keeps concurrent processes from sharing one configuration file.
    conf = std::filesystem::temp_directory_path() / ("bowling-alsoft-" + std::to_string(::getpid()) + ".conf");
    std::ofstream out(conf, std::ios::trunc);
    out << "[general]\ndrivers = wave\nsample-type = int16\n[wave]\nfile = ";
    // '$' starts an environment reference in this file format.
    for (char ch : c.waveFile.string()) {
      // A '$' in the path is doubled, so "a$b.wav" is written as "a$$b.wav".
      if (ch == '$') out << '$';
      out << ch;
    }
    out << "\n";
    out.close();
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
  } else if (c.backend == OutputBackend::Null) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
  }
  // The path is empty for System and Null, so open() then has no file to remove.
  return conf;
}

}  // namespace

// Affects only openings after this call; an output that is already open keeps its backend.
void configureOutput(const OutputConfig& config) {
  std::lock_guard<std::mutex> lock(gMutex);
  gConfig = config;
  gConfigured = true;
}

Output* Output::open() {
  // An explicit configureOutput() wins over the environment.
  OutputConfig c = gConfigured ? gConfig : configFromEnvironment();
  return open(c, prepareOpenALSoft(c));
}

Output* Output::open(const OutputConfig& c, const std::filesystem::path& conf) {
  // Held in a unique_ptr so that every failure return below deletes the half-built output.
  std::unique_ptr<Output> out(new Output());
  out->backend_ = c.backend;
  if (c.backend == OutputBackend::Loopback) {
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (openLoopback) out->device_ = openLoopback(nullptr);
    if (out->device_) {
      // A non-positive rate falls back to 44100; the attribute list fixes stereo 16-bit output and
      // ends with 0.
      out->sampleRate_ = c.sampleRate > 0 ? c.sampleRate : 44100;
      const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                              ALC_FREQUENCY, out->sampleRate_, 0};
      out->context_ = alcCreateContext(out->device_, attrs);
    }
  } else {
    out->device_ = alcOpenDevice(nullptr);
    if (out->device_) {
      out->context_ = alcCreateContext(out->device_, nullptr);
      ALCint rate = 0;
      // The system device reports its own mixing rate, which becomes sampleRate().
      alcGetIntegerv(out->device_, ALC_FREQUENCY, 1, &rate);
      out->sampleRate_ = rate;
    }
  }
  // The configuration file has served its purpose once the device opening was attempted, whether
  // it succeeded or not.
  if (!conf.empty()) {
    std::error_code ec;
    std::filesystem::remove(conf, ec);
  }
  if (!out->device_) {
    platform::logDiag("audio", "no sound device could be opened");
    return nullptr;
  }
  if (!out->context_) {
    platform::logDiag("audio", "no OpenAL context on the sound device");
    alcCloseDevice(out->device_);
    // Cleared so that the destructor does not close the device a second time.
    out->device_ = nullptr;
    return nullptr;
  }
  // Makes this context the one that later AL calls of the process act on.
  alcMakeContextCurrent(out->context_);
  if (c.backend == OutputBackend::WaveFile) {
    // The wave header gets its sizes when the device closes.
    static bool registered = false;
    // Registered once per process, even when the output is closed and opened again.
    if (!registered) {
      registered = true;
      std::atexit([] { Output::closeShared(); });
    }
  }
  return out.release();
}

void Output::openSharedAhead() {
  std::lock_guard<std::mutex> lock(gMutex);
  // Nothing to do when the output is open or an opening was already tried.
  if (gShared || gOpenTried) return;
  const OutputConfig c = gConfigured ? gConfig : configFromEnvironment();
  // These two are left to open on first use through shared().
  if (c.backend == OutputBackend::WaveFile || c.backend == OutputBackend::Loopback) return;
  // Both flags are set under the lock before the helper exists, so a concurrent shared() waits
  // instead of opening a second device.
  gOpenTried = true;
  gOpening = true;
  // The environment is set here, before the helper exists: setenv while
  // another thread reads the environment is not safe.
  const std::filesystem::path conf = prepareOpenALSoft(c);
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(joinOpener);
  }
  // An earlier helper has already published its result, because closeShared() waited for it, so
  // this join only waits for it to return; assigning over a joinable thread would terminate.
  if (gOpener.joinable()) gOpener.join();
  // The config and file path are captured by copy; the helper takes gMutex only to publish, after
  // this function has released it.
  gOpener = std::thread([c, conf] {
    // A device that throws while it opens is no device: the waiters are released all the same.
    Output* out = nullptr;
    try {
      out = open(c, conf);
    } catch (const std::exception& e) {
      platform::logDiag("audio", "the sound output could not be opened: %s", e.what());
    } catch (...) {
      platform::logDiag("audio", "the sound output could not be opened");
    }
    // Publishing under the lock, followed by notify_all, releases every waiter in shared(),
    // closeShared() and joinOpener().
    std::lock_guard<std::mutex> done(gMutex);
    gShared = out;
    gOpening = false;
    gOpened.notify_all();
  });
}

Output* Output::shared() {
  std::unique_lock<std::mutex> lock(gMutex);
  // Waits out a helper's opening, if one is under way.
  gOpened.wait(lock, [] { return !gOpening; });
  // The first call opens; after a failed opening gShared is null and gOpenTried true, so later
  // calls return null at once.
  if (!gShared && !gOpenTried) {
    gOpenTried = true;
    // Opens while holding gMutex, so concurrent callers wait for this one opening.
    gShared = open();
  }
  return gShared;
}

void Output::closeShared() {
  std::unique_lock<std::mutex> lock(gMutex);
  gOpened.wait(lock, [] { return !gOpening; });
  delete gShared;
  gShared = nullptr;
  // Lets the next shared() open afresh.
  gOpenTried = false;
}

Output::~Output() {
  // The context is released from being current before it is destroyed.
  if (alcGetCurrentContext() == context_) alcMakeContextCurrent(nullptr);
  if (context_) alcDestroyContext(context_);
  if (device_) alcCloseDevice(device_);
}

void Output::setSuspended(bool suspended) {
  // Without a context this does nothing and the suspended flag keeps its value.
  if (!context_) return;
  if (suspended) {
    alcMakeContextCurrent(nullptr);
    // The context stops being current before it is suspended; resuming makes it current again
    // before processing restarts.
    alcSuspendContext(context_);
  } else {
    alcMakeContextCurrent(context_);
    alcProcessContext(context_);
  }
  suspended_ = suspended;
}

bool Output::render(int frames, std::vector<int16_t>* out) {
  if (backend_ != OutputBackend::Loopback || !device_ || frames <= 0) return false;
  // The extension function is looked up once per process.
  static auto renderSamples =
      reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!renderSamples) return false;
  std::vector<int16_t> scratch;
  // Without `out` the frames are still mixed, so sources advance, into a scratch vector that is
  // thrown away.
  std::vector<int16_t>& dst = out ? *out : scratch;
  size_t at = dst.size();
  // Two samples per stereo frame are appended: with 100 samples already held and 512 frames, the
  // vector grows to 1124 and mixing writes from offset 100.
  dst.resize(at + static_cast<size_t>(frames) * 2);
  renderSamples(device_, dst.data() + at, frames);
  return true;
}

// Probes every name from 1 to limit, since OpenAL has no call that lists sources; returns 0 when
// no context is current.
int liveSourceCount(unsigned limit) {
  if (!alcGetCurrentContext()) return 0;
  int n = 0;
  for (ALuint name = 1; name <= limit; ++name)
    if (alIsSource(name)) ++n;
  return n;
}

}  // namespace platform::audio
