/*
 * Turns the ad page's audio commands into calls on the shared audio engine. The constructor ties
 * each command name to a lambda that converts its positional values to strings, and the handlers
 * parse any numbers from those strings. bridge_initializeWithSlotNameDlTime sets the folder that
 * sound names resolve into; before it runs, names resolve to no path. Calls that may load a sound
 * go through withSound, which counts new loads and refuses new sounds past kMaxSoundLoads. Every
 * command first checks that the engine exists.
 */
#include "ads/lumen/views/LMAudioCommandHandler.h"

#include <cctype>
#include <cstdlib>

#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "platform/foundation/strings.h"

namespace {

// The page's numbers as the platform's text-to-number reads do: leading number, else 0.
int pageInt(const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); }
// Worked: "0.5dB" gives 0.5 and "loud" gives 0.0, just as pageInt turns "3x" into 3 and "abc" into
// 0.
float pageFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// The engine may be null; every caller checks for that and then does nothing.
LMAudioEngine* engine() { return LMAudioEngine::sharedAudioEngine(); }

}  // namespace

// Each lambda reads as many positional arguments as its command name has colons, so
// "bridge_playSoundEffectNamed:loopCount:" uses a[0] and a[1].
LMAudioCommandHandler::LMAudioCommandHandler() : LMCommandHandler(kName) {
  using A = const Arguments&;
  const auto s = [](const platform::Value& v) { return stringValue(v); };
  registerCommand("bridge_initializeWithSlotName:dlTime:",
                  [this, s](A a) { bridge_initializeWithSlotNameDlTime(s(a[0]), s(a[1])); });
  registerCommand("bridge_playSoundEffectNamed:loopCount:volume:",
                  [this, s](A a) { bridge_playSoundEffectNamedLoopCountVolume(s(a[0]), s(a[1]), s(a[2])); });
  registerCommand("bridge_playSoundEffectNamed:loopCount:",
                  [this, s](A a) { bridge_playSoundEffectNamedLoopCount(s(a[0]), s(a[1])); });
  registerCommand("bridge_playSoundEffectNamed:", [this, s](A a) { bridge_playSoundEffectNamed(s(a[0])); });
  registerCommand("bridge_stopSoundEffectNamed:", [this, s](A a) { bridge_stopSoundEffectNamed(s(a[0])); });
  registerCommand("bridge_stopSoundEffects", [this](A) { bridge_stopSoundEffects(); });
  registerCommand("bridge_setSoundEffectVolume:", [this, s](A a) { bridge_setSoundEffectVolume(s(a[0])); });
  registerCommand("bridge_playBackgroundMusicNamed:loopCount:volume:",
                  [this, s](A a) { bridge_playBackgroundMusicNamedLoopCountVolume(s(a[0]), s(a[1]), s(a[2])); });
  registerCommand("bridge_playBackgroundMusicNamed:loopCount:",
                  [this, s](A a) { bridge_playBackgroundMusicNamedLoopCount(s(a[0]), s(a[1])); });
  registerCommand("bridge_playBackgroundMusicNamed:", [this, s](A a) { bridge_playBackgroundMusicNamed(s(a[0])); });
  registerCommand("bridge_stopBackgroundMusic", [this](A) { bridge_stopBackgroundMusic(); });
  registerCommand("bridge_setBackgroundMusicVolume:", [this, s](A a) { bridge_setBackgroundMusicVolume(s(a[0])); });
  registerCommand("bridge_setMasterVolume:", [this, s](A a) { bridge_setMasterVolume(s(a[0])); });
  registerCommand("bridge_preloadAudioNamed:", [this, s](A a) { bridge_preloadAudioNamed(s(a[0])); });
  registerCommand("bridge_releaseAudioNamed:", [this, s](A a) { bridge_releaseAudioNamed(s(a[0])); });
  registerCommand("bridge_releaseAll", [this](A) { bridge_releaseAll(); });
  registerCommand("bridge_suspend", [this](A) { bridge_suspend(); });
  registerCommand("bridge_resume", [this](A) { bridge_resume(); });
}

// Returns no path when there is no folder yet, the name is empty or absolute, or it holds a
// backslash, a NUL or any ".." part. So "sfx/boom.caf" gives <folder>/sfx/boom.caf and "../x.caf"
// gives nothing.
std::optional<std::string> LMAudioCommandHandler::pathForFileName(const std::string& name) const {
  if (!m_resourcePath || name.empty()) return std::nullopt;
  const std::filesystem::path p(name);
  if (p.is_absolute() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return std::nullopt;
  for (const auto& part : p)
    if (part == "..") return std::nullopt;
  return (*m_resourcePath / p).string();
}

// A slot name holding anything but letters and digits returns early, keeping the previous folder
// and leaving the engine unstarted.
void LMAudioCommandHandler::bridge_initializeWithSlotNameDlTime(const std::string& slotName,
                                                               const std::string& dlTime) {
  // The slot name becomes a folder name: letters and digits only.
  for (char c : slotName)
    if (!std::isalnum(static_cast<unsigned char>(c))) return;
  // The time is read as a leading integer: "123abc" gives the folder <root>/<slot>/123, and text
  // with no leading digits gives 0.
  const long long time = std::strtoll(dlTime.c_str(), nullptr, 10);
  m_resourcePath = LMAdViewHost::shared().adRootDir() / slotName / std::to_string(time);
  LMAudioEngine::startup();
}

// Wraps one engine call that may load a sound and keeps the page's load count.
void LMAudioCommandHandler::withSound(
    const std::string& name, const std::function<void(LMAudioEngine&, const std::optional<std::string>&)>& use) {
  LMAudioEngine* e = engine();
  if (!e) return;
  const auto path = pathForFileName(name);
  // A sound the engine already holds is not a new load. A name with no path also counts as known,
  // so it is never refused or counted.
  const bool known = !path || e->hasSoundNamed(*path);
  // Once m_soundLoads reaches kMaxSoundLoads, each new sound is logged and refused, while sounds
  // already loaded still play.
  if (!known && m_soundLoads >= kMaxSoundLoads) {
    // %.80s caps the logged name at 80 characters.
    pageLog(platform::format("LMAudioEngine: %.80s not loaded: the page had %zu sounds loaded (kMaxPageSoundLoads)",
                             name.c_str(), kMaxSoundLoads));
    return;
  }
  use(*e, path);
  // The engine may have gone (a page's sound closing its ad, say).
  if (!known && engine() == e && e->hasSoundNamed(*path)) ++m_soundLoads;
}

void LMAudioCommandHandler::bridge_playSoundEffectNamedLoopCountVolume(const std::string& name,
                                                                      const std::string& loopCount,
                                                                      const std::string& volume) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playSoundEffectNamedLoopCountVolume(path, pageInt(loopCount), pageFloat(volume));
  });
}
// The loop count comes from the page, and the volume is fixed at full, 1.0.
void LMAudioCommandHandler::bridge_playSoundEffectNamedLoopCount(const std::string& name, const std::string& loopCount) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playSoundEffectNamedLoopCountVolume(path, pageInt(loopCount), 1.0f);
  });
}
// The name-only form passes -1 as the loop count and full volume.
void LMAudioCommandHandler::bridge_playSoundEffectNamed(const std::string& name) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playSoundEffectNamedLoopCountVolume(path, -1, 1.0f);
  });
}
// Stop and release skip withSound, so they are never refused and never change the count.
void LMAudioCommandHandler::bridge_stopSoundEffectNamed(const std::string& name) {
  if (auto* e = engine()) e->stopSoundEffectNamed(pathForFileName(name));
}
void LMAudioCommandHandler::bridge_stopSoundEffects() {
  if (auto* e = engine()) e->stopSoundEffects();
}
void LMAudioCommandHandler::bridge_setSoundEffectVolume(const std::string& volume) {
  if (auto* e = engine()) e->setSoundEffectVolume(pageFloat(volume));
}
void LMAudioCommandHandler::bridge_playBackgroundMusicNamedLoopCountVolume(const std::string& name,
                                                                          const std::string& loopCount,
                                                                          const std::string& volume) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playBackgroundMusicNamedLoopCountVolume(path, pageInt(loopCount), pageFloat(volume));
  });
}
void LMAudioCommandHandler::bridge_playBackgroundMusicNamedLoopCount(const std::string& name,
                                                                    const std::string& loopCount) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playBackgroundMusicNamedLoopCountVolume(path, pageInt(loopCount), 1.0f);
  });
}
void LMAudioCommandHandler::bridge_playBackgroundMusicNamed(const std::string& name) {
  withSound(name, [&](LMAudioEngine& e, const std::optional<std::string>& path) {
    e.playBackgroundMusicNamedLoopCountVolume(path, -1, 1.0f);
  });
}
void LMAudioCommandHandler::bridge_stopBackgroundMusic() {
  if (auto* e = engine()) e->stopBackgroundMusic();
}
void LMAudioCommandHandler::bridge_setBackgroundMusicVolume(const std::string& volume) {
  if (auto* e = engine()) e->setBackgroundMusicVolume(pageFloat(volume));
}
void LMAudioCommandHandler::bridge_setMasterVolume(const std::string& volume) {
  if (auto* e = engine()) e->setMasterVolume(pageFloat(volume));
}
// Preloading and releasing use the same file as playing, so a preloaded sound is the one played.
void LMAudioCommandHandler::bridge_preloadAudioNamed(const std::string& name) {
  // Preloading counts toward kMaxSoundLoads just as a first play does.
  withSound(name, [](LMAudioEngine& e, const std::optional<std::string>& path) { e.preloadAudioNamed(path); });
}
// Releasing does not lower m_soundLoads, so a released sound still counts toward the limit.
void LMAudioCommandHandler::bridge_releaseAudioNamed(const std::string& name) {
  if (auto* e = engine()) e->releaseAudioNamed(pathForFileName(name));
}
void LMAudioCommandHandler::bridge_releaseAll() {
  if (auto* e = engine()) e->releaseAll();
}
// Suspend and resume act on the whole engine, not on one sound.
void LMAudioCommandHandler::bridge_suspend() {
  if (auto* e = engine()) e->suspend();
}
void LMAudioCommandHandler::bridge_resume() {
  if (auto* e = engine()) e->resume();
}
