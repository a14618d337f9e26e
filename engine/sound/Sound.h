#pragma once
// The sound engine's handle: one effect (OpenAL source and buffers) or one
// piece of music (streamed). Loaded handles are kept in a process-wide table so
// that an audio-session interruption can pause and later resume what sounds.

#include <LinearMath/btVector3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OpenAL;
class OpenALEffect;
class AudioQueueServicesMgr;

class Sound {
 public:
  static constexpr int kMaxSounds = 128;

  Sound();
  // Leaves the table (its slot is free again) and releases the source, buffers
  // and music player.
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // File names are joined to the bundle's resource directory. Loading again
  // replaces what the handle held. False when the device cannot be opened or a
  // file given cannot be loaded.
  bool LoadEffect(const char* attackFile, const char* mainFile, const char* decayFile, float x, float y, float z,
                  const btVector3& position);
  // False when the file cannot be opened and read.
  bool LoadMusic(const char* file, bool loop);

  bool Play(bool setVolume, float volume);
  bool Stop(bool atEnd);
  bool Pause();
  bool Resume();
  bool IsPlaying();
  bool SetVolume(float volume);

  // Fields (read by tests and by the interruption listener).
  const std::optional<std::string>& mainPath() const { return mainPath_; }
  const std::optional<std::string>& attackPath() const { return attackPath_; }
  const std::optional<std::string>& decayPath() const { return decayPath_; }
  bool pausedByInterruption() const { return pausedByInterruption_ != 0; }
  float volume() const { return volume_; }
  int source() const { return source_; }
  OpenAL* device() const { return device_; }
  OpenALEffect* effect() const { return effect_.get(); }
  AudioQueueServicesMgr* music() const { return music_.get(); }

  // The table of loaded handles, kMaxSounds entries, null where free.
  static Sound* const* Table();
  static int TableCount();
  // The interruption listener registered with the audio session at start-up.
  static void InterruptionListener(void* clientData, uint32_t interruptionState);
  // The resource directory copied at start-up.
  static const std::string& ResourceDirectory();
  // Starts reading the named effect files (as LoadEffect names them) on a
  // helper thread, so that loading them later finds them read.
  static void PrefetchEffects(const std::vector<const char*>& files);
  // Starts opening a music file (as LoadMusic names it) on a helper thread,
  // so that LoadMusic later takes it opened.
  static void PrepareMusic(const char* file);

 private:
  static void StartUp();
  void Register();
  std::string ResourcePath(const char* name) const;

  std::optional<std::string> mainPath_;
  std::optional<std::string> attackPath_;
  std::optional<std::string> decayPath_;
  char flag_ = 0;
  btVector3 position_{0, 0, 0};
  char pausedByInterruption_ = 0;
  float volume_ = 0;
  int source_ = 0;
  OpenAL* device_ = nullptr;
  std::unique_ptr<OpenALEffect> effect_;
  std::unique_ptr<AudioQueueServicesMgr> music_;
};
