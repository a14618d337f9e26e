#pragma once
// The page object "BridgeAudio": an ad page's sounds through the shared audio
// engine. Page values come as text. Sound names are files of the current ad's
// folder: a name that is absolute or climbs out of it is refused. A page may
// have kMaxPageSoundLoads sounds decoded in all.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/core/lumen_limits.h"

class LMAudioEngine;

class LMAudioCommandHandler final : public LMCommandHandler {
 public:
  static constexpr const char* kName = "BridgeAudio";
  static constexpr size_t kMaxSoundLoads = lumen::limits::kMaxPageSoundLoads;
  LMAudioCommandHandler();

  // The ad root folder, its slot and download time; starts the engine.
  void bridge_initializeWithSlotNameDlTime(const std::string& slotName, const std::string& dlTime);
  void bridge_playSoundEffectNamedLoopCountVolume(const std::string& name, const std::string& loopCount,
                                                  const std::string& volume);
  void bridge_playSoundEffectNamedLoopCount(const std::string& name, const std::string& loopCount);
  void bridge_playSoundEffectNamed(const std::string& name);
  void bridge_stopSoundEffectNamed(const std::string& name);
  void bridge_stopSoundEffects();
  void bridge_setSoundEffectVolume(const std::string& volume);
  void bridge_playBackgroundMusicNamedLoopCountVolume(const std::string& name, const std::string& loopCount,
                                                      const std::string& volume);
  void bridge_playBackgroundMusicNamedLoopCount(const std::string& name, const std::string& loopCount);
  void bridge_playBackgroundMusicNamed(const std::string& name);
  void bridge_stopBackgroundMusic();
  void bridge_setBackgroundMusicVolume(const std::string& volume);
  void bridge_setMasterVolume(const std::string& volume);
  void bridge_preloadAudioNamed(const std::string& name);
  void bridge_releaseAudioNamed(const std::string& name);
  void bridge_releaseAll();
  void bridge_suspend();
  void bridge_resume();

  const std::optional<std::filesystem::path>& resourcePath() const { return m_resourcePath; }
  // The file of `name` in the ad's folder; empty when refused or before initialisation.
  std::optional<std::string> pathForFileName(const std::string& name) const;
  // The sounds this page had the engine decode.
  size_t soundLoads() const { return m_soundLoads; }

 private:
  // Runs `use` on the engine with the file of `name`, counting the sound when
  // it was not in the engine and is now; refused (logged) past the page's bound.
  void withSound(const std::string& name,
                 const std::function<void(LMAudioEngine&, const std::optional<std::string>&)>& use);

  std::optional<std::filesystem::path> m_resourcePath;
  size_t m_soundLoads = 0;
};
