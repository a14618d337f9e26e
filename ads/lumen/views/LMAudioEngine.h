#pragma once
// Sounds of rich ads: one music track at a time and any number of effects,
// each a file played by the platform's audio player, with master, music and
// effect volumes and switches. The session yields to audio the user already
// plays. One shared engine at most, started by an ad page and torn down when a
// full-screen ad closes. Main thread only: a sound is decoded on a helper
// thread, and a play asked for before it is in starts when it comes.

#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "ads/lumen/core/lumen_limits.h"
#include "platform/audio/audio_player.h"
#include "platform/runloop/run_loop.h"

class LMAudioEngine {
 public:
  // The largest number of sounds kept at once (prepared, or released while
  // still playing), and their decoded bytes together: a page asking for more
  // has its oldest sounds that do not play let go first; a sound that still
  // does not fit is not loaded (logged).
  static constexpr size_t kMaxCachedSounds = lumen::limits::kMaxCachedSounds;
  static constexpr size_t kMaxSoundBytes = lumen::limits::kMaxSoundBytes;

  static void startup();
  static void teardown();
  // Null before startup() and after teardown().
  static LMAudioEngine* sharedAudioEngine();

  ~LMAudioEngine();
  LMAudioEngine(const LMAudioEngine&) = delete;
  LMAudioEngine& operator=(const LMAudioEngine&) = delete;

  // Starts decoding the sound; false when it was not started (no name, the
  // sound is in or on its way, or it is refused by the bounds).
  bool preloadAudioNamed(const std::optional<std::string>& name);
  void releaseAudioNamed(const std::optional<std::string>& name);
  void releaseAll();

  bool playBackgroundMusicNamedLoopCountVolume(const std::optional<std::string>& name, int loopCount, float volume);
  bool playBackgroundMusicNamedLoopCount(const std::optional<std::string>& name, int loopCount) {
    return playBackgroundMusicNamedLoopCountVolume(name, loopCount, 1.0f);
  }
  bool playBackgroundMusicNamed(const std::optional<std::string>& name) {
    return playBackgroundMusicNamedLoopCountVolume(name, -1, 1.0f);
  }
  bool stopBackgroundMusic();
  void setBackgroundMusicVolume(float volume);

  bool playSoundEffectNamedLoopCountVolume(const std::optional<std::string>& name, int loopCount, float volume);
  bool playSoundEffectNamedLoopCount(const std::optional<std::string>& name, int loopCount) {
    return playSoundEffectNamedLoopCountVolume(name, loopCount, 1.0f);
  }
  bool playSoundEffectNamed(const std::optional<std::string>& name) {
    return playSoundEffectNamedLoopCountVolume(name, 0, 1.0f);
  }
  bool stopSoundEffectNamed(const std::optional<std::string>& name);
  bool stopSoundEffects();
  void setSoundEffectVolume(float volume);

  void setMasterVolume(float volume);
  void setMusicEnabled(bool enabled);
  void setSoundEnabled(bool enabled);
  bool isMusicEnabled() const { return m_musicEnabled; }
  bool isSoundEnabled() const { return m_soundEnabled; }
  bool isMediaPlaying() const { return m_isMediaPlaying; }
  bool isSuspended() const { return m_suspended; }

  void suspend();
  void resume();
  void _resumeFailsafe();
  void updateSession();
  void applicationWillResignActive() { suspend(); }
  void applicationDidBecomeActive() { resume(); }

  // For tests and the bridge: whether a sound is in or on its way, the sounds
  // on their way, the player cached under a name, the music now.
  bool hasSoundNamed(const std::string& name) const { return m_audioCache.count(name) || m_loading.count(name); }
  size_t loadingCount() const { return m_loading.size(); }
  platform::audio::AudioPlayer* playerNamed(const std::string& name) const;
  platform::audio::AudioPlayer* currentBackgroundMusic() const { return m_currentBackgroundMusic; }
  size_t currentSoundEffectCount() const { return m_currentSoundEffects.size(); }
  size_t cachedCount() const { return m_audioCache.size(); }
  // The sounds kept (cached, on their way, held while playing), and their decoded bytes.
  size_t keptCount() const {
    return m_audioCache.size() + m_loading.size() + (m_musicHold ? 1 : 0) + m_effectHolds.size();
  }
  size_t keptBytes() const;

 private:
  LMAudioEngine();
  struct Entry {
    std::string path;
    std::string name;
    std::shared_ptr<platform::audio::AudioPlayer> player;  // null when the file could not be opened
  };
  struct Play {
    int loopCount = 0;
    float volume = 1.0f;
  };
  struct Loading {
    uint64_t number = 0;
    size_t roomSamples = 0;
  };
  static std::string resolvedPath(const std::string& name);
  // The decoded sound (null when it could not be) is in: it is kept, and the
  // plays that waited for it start.
  void soundLoaded(const std::string& name, uint64_t number, std::unique_ptr<platform::audio::AudioPlayer> player,
                   const std::string& error);
  bool startMusic(const std::string& name, const Play& play);
  bool startEffect(const std::string& name, const Play& play);
  bool isInUse(const platform::audio::AudioPlayer* player) const;
  // Lets the oldest cached sound go that does not play; false when none.
  bool releaseOldestIdle();
  void stopEffect(platform::audio::AudioPlayer* player);

  std::map<std::string, Entry> m_audioCache;
  std::vector<std::string> m_cacheOrder;  // oldest first
  platform::audio::AudioPlayer* m_currentBackgroundMusic = nullptr;
  std::shared_ptr<platform::audio::AudioPlayer> m_musicHold;  // keeps a released track alive while current
  std::set<platform::audio::AudioPlayer*> m_currentSoundEffects;
  std::map<platform::audio::AudioPlayer*, std::shared_ptr<platform::audio::AudioPlayer>> m_effectHolds;
  bool m_soundEnabled = true;
  bool m_musicEnabled = true;
  float m_masterVolume = 1.0f;
  float m_backgroundMusicVolume = 1.0f;
  float m_soundEffectVolume = 1.0f;
  float m_musicStartVolume = 1.0f;
  std::map<platform::audio::AudioPlayer*, float> m_effectStartVolumes;
  bool m_isMediaPlaying = false;
  bool m_suspended = false;
  // Sounds on their way from the helper, and the plays waiting for them.
  std::map<std::string, Loading> m_loading;
  std::optional<std::pair<std::string, Play>> m_pendingMusic;
  std::map<std::string, Play> m_pendingEffects;
  // Decoded sounds reach the engine only while it lives.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
