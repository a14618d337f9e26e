#pragma once
// The process's one sound output: an OpenAL device and context, shared by the
// effects and the music queues. Headless runs pick a file-writing or null
// device; tests may pick a loopback device and mix on demand.

#include <cstdint>
#include <filesystem>
#include <vector>

#include <AL/alc.h>

namespace platform::audio {

enum class OutputBackend {
  System,    // the platform's default device (environment may still override, see below)
  WaveFile,  // OpenAL Soft's wave writer: everything heard goes into `waveFile`
  Null,      // OpenAL Soft's null device: mixes in real time, outputs nothing
  Loopback,  // nothing plays until render() is called (deterministic tests)
};

struct OutputConfig {
  OutputBackend backend = OutputBackend::System;
  std::filesystem::path waveFile;  // for WaveFile
  int sampleRate = 44100;          // for Loopback (stereo, 16-bit)
};

// Chooses how the shared output opens. Must run before the first OpenAL call of
// the process (OpenAL Soft reads its configuration once). Without a call, the
// environment decides: BOWLING_AUDIO_WAVE=<file> selects the wave writer,
// BOWLING_AUDIO=null the null device, anything else the system device (or the
// null device on a machine with neither a sound server nor a sound card).
// A scripted run with BOWLING_AUDIO_WAVE mixes on the loopback device instead,
// one frame at a time on its own clock, and writes the file itself.
void configureOutput(const OutputConfig& config);

class Output {
 public:
  // The shared output, opened on first call; null when no device could be
  // opened (later calls do not retry, so a run without sound stays silent).
  static Output* shared();
  // Starts opening the shared output on a helper thread, so that a program's
  // other launch work runs meanwhile; shared() waits for it. The wave writer
  // and the loopback device still open on first use (the file's sound starts
  // at the opening; a loopback device is mixed by its caller).
  static void openSharedAhead();
  // Closes the shared output (flushes a wave file's header). Sources and
  // buffers made on it must be gone first; later shared() calls reopen.
  static void closeShared();

  ALCdevice* device() const { return device_; }
  ALCcontext* context() const { return context_; }
  OutputBackend backend() const { return backend_; }

  // true: no context current and the context suspended; false: current and processing.
  void setSuspended(bool suspended);
  bool isSuspended() const { return suspended_; }

  // Loopback only: mixes `frames` stereo frames and appends them (interleaved
  // 16-bit) to `out` when given. Returns false on another backend.
  bool render(int frames, std::vector<int16_t>* out = nullptr);
  int sampleRate() const { return sampleRate_; }

  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

 private:
  Output() = default;
  static Output* open();
  static Output* open(const OutputConfig& config, const std::filesystem::path& conf);

  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  OutputBackend backend_ = OutputBackend::System;
  int sampleRate_ = 0;
  bool suspended_ = false;
};

// Counts the OpenAL sources alive on the current context (names 1..limit that
// alIsSource accepts). For tests that look for leaks.
int liveSourceCount(unsigned limit = 4096);

}  // namespace platform::audio
