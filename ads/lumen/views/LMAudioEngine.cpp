/*
 * Keeps one process-wide sound engine, reached through a static slot that startup() fills and
 * teardown() clears. Each sound is decoded on a shared helper thread and handed back on the main
 * thread, where soundLoaded() caches it and starts any play that was waiting for it. Sounds are
 * kept in a name-keyed cache with an oldest-first order list. Count and byte bounds let idle
 * sounds go before a new one is refused. Released sounds that still play stay alive through shared
 * holds until stopped. Application notifications drive suspend() and resume(), which also refresh
 * the audio session.
 */
#include "ads/lumen/views/LMAudioEngine.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/audio/audio_session.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/prefetch.h"

namespace {

// A function-local static, so the slot exists before any static initialiser that calls startup()
// or teardown() reads it.
LMAudioEngine*& sharedSlot() {
  static LMAudioEngine* engine = nullptr;
  return engine;
}

// Registered only for the side effect of initialising this constant: an instance reset tears the
// engine down.
[[maybe_unused]] const bool kAudioResets = platform::registerInstanceReset([] { LMAudioEngine::teardown(); });

struct DecodedSound {
  std::unique_ptr<platform::audio::AudioPlayer> player;
  std::string error;
};

// The helper that decodes ads' sounds, one at a time, for the process. A
// decode under way stops at once when the engine goes (or the process ends).
struct SoundDecoder {
  // Each result is stored under the request number's text, which the main-thread callback later
  // takes back out.
  platform::Prefetch<DecodedSound> work{2};
  // Passed to AudioPlayer::open so a running decode can stop early; dropAll() raises it only while
  // dropping, so later decodes run normally.
  std::atomic<bool> stop{false};
  // Numbers every decode request; soundLoaded() accepts a result only if its number still matches
  // the one in m_loading.
  std::atomic<uint64_t> loads{0};
  ~SoundDecoder() { dropAll(); }
  void dropAll() {
    stop = true;
    work.drop();
    stop = false;
  }
};

SoundDecoder& soundDecoder() {
  static SoundDecoder decoder;
  return decoder;
}

}  // namespace

void LMAudioEngine::startup() {
  if (sharedSlot()) return;
  auto* engine = new LMAudioEngine();
  sharedSlot() = engine;
  auto& center = platform::NotificationCenter::defaultCenter();
  // Both observers are registered with the engine as owner, so teardown's single
  // removeObserver(engine) removes both.
  center.addObserver(
      platform::kApplicationWillResignActiveNotification, nullptr,
      [](const platform::Notification&) {
        // The callback goes through the shared slot rather than capturing the engine, so one
        // delivered after teardown finds null and does nothing.
        if (auto* e = sharedAudioEngine()) e->applicationWillResignActive();
      },
      engine);
  center.addObserver(
      platform::kApplicationDidBecomeActiveNotification, nullptr,
      [](const platform::Notification&) {
        if (auto* e = sharedAudioEngine()) e->applicationDidBecomeActive();
      },
      engine);
}

void LMAudioEngine::teardown() {
  LMAudioEngine* engine = sharedSlot();
  if (!engine) return;
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(engine));
  engine->stopBackgroundMusic();
  engine->stopSoundEffects();
  // The slot is cleared before the delete, so a decode callback already posted to the main loop
  // sees no engine.
  sharedSlot() = nullptr;
  delete engine;
  // What the gone engine asked for is not decoded for nobody.
  soundDecoder().dropAll();
  platform::audio::AudioSession::shared().setActive(false);
}

LMAudioEngine* LMAudioEngine::sharedAudioEngine() { return sharedSlot(); }

LMAudioEngine::LMAudioEngine() {
  platform::audio::AudioSession::shared().initialize(nullptr, nullptr);
  updateSession();
}

LMAudioEngine::~LMAudioEngine() {
  // The fail-safe restart must not outlive the engine.
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
}

// The session is deactivated before other audio is checked. m_isMediaPlaying then blocks new music
// and pending music until the next refresh, which resume() also does.
void LMAudioEngine::updateSession() {
  auto& session = platform::audio::AudioSession::shared();
  session.setActive(false);
  m_isMediaPlaying = session.otherAudioIsPlaying();
  // With other audio playing, the mixing ambient category is set before activation; otherwise the
  // session is activated and then made solo.
  if (m_isMediaPlaying) {
    session.setCategory(platform::audio::kCategoryAmbient);
    session.setActive(true);
  } else {
    session.setActive(true);
    session.setCategory(platform::audio::kCategorySoloAmbient);
  }
}

// Relative names are joined to the bundle's resource folder, e.g. "fx/pop.wav" becomes
// resourceDir/fx/pop.wav; absolute names pass through unchanged.
std::string LMAudioEngine::resolvedPath(const std::string& name) {
  const std::filesystem::path p(name);
  if (p.is_absolute()) return name;
  return (platform::Bundle::main().resourceDir() / p).string();
}

bool LMAudioEngine::isInUse(const platform::audio::AudioPlayer* player) const {
  // The set is keyed by non-const pointers, hence the cast; a null player is never in use.
  return player && (player == m_currentBackgroundMusic || m_currentSoundEffects.count(
                                                              const_cast<platform::audio::AudioPlayer*>(player)));
}

// Walks from oldest to newest, skips playing sounds and drops the first idle one. An order name
// without a cache entry is also dropped and counts as a release.
bool LMAudioEngine::releaseOldestIdle() {
  for (auto it = m_cacheOrder.begin(); it != m_cacheOrder.end(); ++it) {
    auto found = m_audioCache.find(*it);
    if (found != m_audioCache.end() && isInUse(found->second.player.get())) continue;
    if (found != m_audioCache.end()) m_audioCache.erase(found);
    m_cacheOrder.erase(it);
    return true;
  }
  return false;
}

size_t LMAudioEngine::keptBytes() const {
  // Held tracks count too: released sounds still playing keep their decoded memory.
  size_t bytes = m_musicHold ? m_musicHold->decodedBytes() : 0;
  for (const auto& [name, entry] : m_audioCache)
    if (entry.player) bytes += entry.player->decodedBytes();
  for (const auto& [player, hold] : m_effectHolds) bytes += hold->decodedBytes();
  return bytes;
}

bool LMAudioEngine::preloadAudioNamed(const std::optional<std::string>& name) {
  // A sound already cached, even as an entry without a player, or already being decoded is not
  // asked for again.
  if (!name || hasSoundNamed(*name)) return false;
  // Sounds being decoded count toward keptCount() but cannot be released here, so the loop may
  // stop with the bound still reached.
  while (keptCount() >= kMaxCachedSounds && releaseOldestIdle()) {
  }
  if (keptCount() >= kMaxCachedSounds) {
    platform::logDiag("lumen", "LMAudioEngine: %.80s not loaded: %zu sounds play (kMaxCachedSounds)", name->c_str(),
                      kMaxCachedSounds);
    return false;
  }
  const std::string path = resolvedPath(*name);
  std::error_code ec;
  // hasSoundNamed() is now true for this name, but playerNamed() returns null, so plays of it fail
  // at once.
  if (!std::filesystem::is_regular_file(path, ec)) {
    // Nothing to decode: an entry without a player, at once.
    m_audioCache.emplace(*name, Entry{path, *name, nullptr});
    m_cacheOrder.push_back(*name);
    return false;
  }
  // The new sound may take what is free, and what the idle sounds would free.
  size_t inUse = keptBytes();
  for (const auto& [key, entry] : m_audioCache)
    if (entry.player && !isInUse(entry.player.get())) inUse -= entry.player->decodedBytes();
  // For example, with a bound of 4,000,000 bytes, 3,000,000 kept and 1,000,000 of that idle, inUse
  // is 2,000,000. The room is then 2,000,000 bytes, or 1,000,000 16-bit samples, which the decoder
  // may produce.
  const size_t roomSamples = (inUse < kMaxSoundBytes ? kMaxSoundBytes - inUse : 0) / sizeof(int16_t);
  SoundDecoder& decoder = soundDecoder();
  const uint64_t number = ++decoder.loads;
  // Since hasSoundNamed() blocks a second request while this one is in m_loading, a new number
  // here means the name was released in between. Any older result for the name is then ignored.
  m_loading[*name] = Loading{number, roomSamples};
  // Decoded on the helper; handed over on the main thread, to this engine only.
  const std::string key = std::to_string(number);
  // m_life dies with the engine, so an expired weak copy tells a late result that its requesting
  // engine is gone, even if a new engine has taken the slot.
  std::weak_ptr<int> life = m_life;
  SoundDecoder* d = &decoder;
  decoder.work.start({{key, [d, key, path, roomSamples, life, name = *name, number] {
                         DecodedSound sound;
                         sound.player = platform::audio::AudioPlayer::open(path, &sound.error, roomSamples, &d->stop);
                         platform::RunLoop::main().post([d, key, life, name, number] {
                           std::optional<DecodedSound> in = d->work.take(key);
                           LMAudioEngine* engine = sharedAudioEngine();
                           // A result that was dropped, or whose engine is gone, is discarded here
                           // on the main thread.
                           if (!in || life.expired() || !engine) return;
                           engine->soundLoaded(name, number, std::move(in->player), in->error);
                         });
                         return sound;
                       }}},
                     1);
  return true;
}

void LMAudioEngine::soundLoaded(const std::string& name, uint64_t number,
                                std::unique_ptr<platform::audio::AudioPlayer> player, const std::string& error) {
  auto it = m_loading.find(name);
  // Released (or asked for again) meanwhile: this one is not wanted.
  if (it == m_loading.end() || it->second.number != number) return;
  const size_t roomSamples = it->second.roomSamples;
  m_loading.erase(it);
  const auto notLoaded = [&] {
    platform::logDiag("lumen",
                      "LMAudioEngine: %.80s not loaded: the ad's sounds would take over %zu bytes (kMaxSoundBytes)",
                      name.c_str(), kMaxSoundBytes);
    if (m_pendingMusic && m_pendingMusic->first == name) m_pendingMusic.reset();
    m_pendingEffects.erase(name);
  };
  // Not kept as a failure: it may fit once other sounds are let go.
  if (!player && roomSamples < platform::audio::AudioPlayer::kMaxSamples &&
      error == platform::audio::AudioPlayer::kTooLongError)
    return notLoaded();
  if (player) {
    // The byte total is checked again because other sounds may have arrived since the room was
    // computed. Idle sounds are let go until the new one fits or none is left.
    while (keptBytes() + player->decodedBytes() > kMaxSoundBytes && releaseOldestIdle()) {
    }
    if (keptBytes() + player->decodedBytes() > kMaxSoundBytes) return notLoaded();
    player->prepareToPlay();
  }
  m_audioCache.emplace(name, Entry{resolvedPath(name), name, std::move(player)});
  m_cacheOrder.push_back(name);
  if (m_pendingMusic && m_pendingMusic->first == name) {
    const Play play = m_pendingMusic->second;
    m_pendingMusic.reset();
    // Pending music starts only if music is still enabled and no other audio plays; the pending
    // effect below has no such check.
    if (m_musicEnabled && !m_isMediaPlaying) startMusic(name, play);
  }
  if (auto effect = m_pendingEffects.find(name); effect != m_pendingEffects.end()) {
    const Play play = effect->second;
    m_pendingEffects.erase(effect);
    startEffect(name, play);
  }
}

void LMAudioEngine::releaseAudioNamed(const std::optional<std::string>& name) {
  if (!name) return;
  // One on its way is not wanted any more.
  m_loading.erase(*name);
  if (m_pendingMusic && m_pendingMusic->first == *name) m_pendingMusic.reset();
  m_pendingEffects.erase(*name);
  auto it = m_audioCache.find(*name);
  if (it == m_audioCache.end()) return;
  // A sound still playing is held until it is stopped.
  if (auto* player = it->second.player.get()) {
    // The shared hold keeps the player alive, so the raw pointers in m_currentBackgroundMusic and
    // m_currentSoundEffects stay valid after the cache entry goes.
    if (player == m_currentBackgroundMusic) m_musicHold = it->second.player;
    if (m_currentSoundEffects.count(player)) m_effectHolds[player] = it->second.player;
  }
  m_audioCache.erase(it);
  m_cacheOrder.erase(std::remove(m_cacheOrder.begin(), m_cacheOrder.end(), *name), m_cacheOrder.end());
}

void LMAudioEngine::releaseAll() {
  // Stopping first clears the holds, so nothing of the page stays alive.
  stopBackgroundMusic();
  stopSoundEffects();
  m_audioCache.clear();
  m_cacheOrder.clear();
  // Clearing m_loading makes soundLoaded() ignore results still on their way.
  m_loading.clear();
}

platform::audio::AudioPlayer* LMAudioEngine::playerNamed(const std::string& name) const {
  auto it = m_audioCache.find(name);
  return it == m_audioCache.end() ? nullptr : it->second.player.get();
}

bool LMAudioEngine::playBackgroundMusicNamedLoopCountVolume(const std::optional<std::string>& name, int loopCount,
                                                           float volume) {
  // The current track stops even when the new request is then refused.
  stopBackgroundMusic();
  if (!name || !m_musicEnabled || m_suspended || m_isMediaPlaying) return false;
  preloadAudioNamed(name);
  if (m_loading.count(*name)) {
    // It starts when it is in (unless another is asked for meanwhile).
    m_pendingMusic = {*name, Play{loopCount, volume}};
    // True here means only that the play is pending, not that it has started.
    return true;
  }
  return startMusic(*name, Play{loopCount, volume});
}

bool LMAudioEngine::startMusic(const std::string& name, const Play& play) {
  platform::audio::AudioPlayer* player = playerNamed(name);
  if (!player) return false;
  player->setCurrentTime(0);
  m_musicStartVolume = play.volume;
  // For example, master 0.5, music 0.8 and a play volume of 0.5 give a player volume of 0.2.
  player->setVolume(m_masterVolume * m_backgroundMusicVolume * play.volume);
  player->setNumberOfLoops(play.loopCount);
  m_currentBackgroundMusic = player;
  // Come in while the application is away: it starts when the engine resumes.
  if (m_suspended) return true;
  return player->play();
}

bool LMAudioEngine::stopBackgroundMusic() {
  if (m_currentBackgroundMusic) {
    m_currentBackgroundMusic->stop();
    m_currentBackgroundMusic->setCurrentTime(0);
  }
  m_currentBackgroundMusic = nullptr;
  // Dropping the hold frees a track that was released while it played.
  m_musicHold.reset();
  m_pendingMusic.reset();
  return true;
}

void LMAudioEngine::setBackgroundMusicVolume(float volume) {
  m_backgroundMusicVolume = volume;
  // The track keeps the volume it was started with as its own share.
  if (m_currentBackgroundMusic)
    m_currentBackgroundMusic->setVolume(m_masterVolume * m_backgroundMusicVolume * m_musicStartVolume);
}

bool LMAudioEngine::playSoundEffectNamedLoopCountVolume(const std::optional<std::string>& name, int loopCount,
                                                       float volume) {
  // Written as !(volume > 0) so a NaN volume is also refused.
  if (!name || !m_soundEnabled || m_suspended || !(m_soundEffectVolume > 0)) return false;
  preloadAudioNamed(name);
  if (m_loading.count(*name)) {
    // A second request for the same sound before it arrives replaces the first's loop count and
    // volume.
    m_pendingEffects[*name] = Play{loopCount, volume};
    return true;
  }
  return startEffect(*name, Play{loopCount, volume});
}

bool LMAudioEngine::startEffect(const std::string& name, const Play& play) {
  platform::audio::AudioPlayer* player = playerNamed(name);
  if (!player) return false;
  // Stopping and rewinding first makes a replay of a playing effect start from the beginning.
  player->stop();
  player->setCurrentTime(0);
  player->setVolume(m_masterVolume * m_soundEffectVolume * play.volume);
  player->setNumberOfLoops(play.loopCount);
  m_currentSoundEffects.insert(player);
  // Kept per player, so later effect and master volume changes can rebuild this product.
  m_effectStartVolumes[player] = play.volume;
  if (player->play()) return true;
  player->stop();
  player->play();
  return false;
}

void LMAudioEngine::stopEffect(platform::audio::AudioPlayer* player) {
  player->stop();
  player->setCurrentTime(0);
}

bool LMAudioEngine::stopSoundEffectNamed(const std::optional<std::string>& name) {
  if (!name) return true;
  m_pendingEffects.erase(*name);
  platform::audio::AudioPlayer* player = playerNamed(*name);
  if (!player) return true;
  // Stopping comes before erasing the hold, because that erase may free a released player.
  stopEffect(player);
  m_currentSoundEffects.erase(player);
  m_effectStartVolumes.erase(player);
  m_effectHolds.erase(player);
  return true;
}

bool LMAudioEngine::stopSoundEffects() {
  // Every effect is stopped while the holds still keep released players alive; the holds are
  // cleared last.
  for (auto* player : m_currentSoundEffects) stopEffect(player);
  m_currentSoundEffects.clear();
  m_effectStartVolumes.clear();
  m_effectHolds.clear();
  m_pendingEffects.clear();
  return true;
}

void LMAudioEngine::setSoundEffectVolume(float volume) {
  m_soundEffectVolume = volume;
  for (auto* player : m_currentSoundEffects)
    player->setVolume(m_masterVolume * m_soundEffectVolume * m_effectStartVolumes[player]);
}

void LMAudioEngine::setMasterVolume(float volume) {
  m_masterVolume = volume;
  // Both setters reapply the product with the new master volume.
  setBackgroundMusicVolume(m_backgroundMusicVolume);
  setSoundEffectVolume(m_soundEffectVolume);
}

void LMAudioEngine::setMusicEnabled(bool enabled) {
  m_musicEnabled = enabled;
  if (!enabled) stopBackgroundMusic();
}

void LMAudioEngine::setSoundEnabled(bool enabled) {
  m_soundEnabled = enabled;
  if (!enabled) stopSoundEffects();
}

void LMAudioEngine::suspend() {
  if (m_suspended) return;
  // The track is stopped but stays current, so resume() can play it again; effects are stopped for
  // good.
  if (m_currentBackgroundMusic) m_currentBackgroundMusic->stop();
  stopSoundEffects();
  m_suspended = true;
}

void LMAudioEngine::resume() {
  if (!m_suspended) return;
  updateSession();
  if (m_currentBackgroundMusic) m_currentBackgroundMusic->play();
  auto& loop = platform::RunLoop::main();
  // Only one fail-safe is pending at a time; the destructor cancels it too.
  loop.cancelPreviousPerformRequests(this);
  loop.performAfterDelay(this, 2.0, [this] { _resumeFailsafe(); });
  m_suspended = false;
}

void LMAudioEngine::_resumeFailsafe() {
  // Plays the current track again two seconds after a resume, unless the engine has been suspended
  // again meanwhile.
  if (m_currentBackgroundMusic && !m_suspended) m_currentBackgroundMusic->play();
}
