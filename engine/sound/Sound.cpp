/*
 * Routes each handle call either to an OpenALEffect, when the handle holds a device and an effect,
 * or to its streamed music player. A process-wide table records the loaded handles. The first
 * Sound constructed runs StartUp once: it clears the table, registers the interruption listener
 * and records the directory that ResourcePath joins to file names. Loading registers the handle.
 * When an interruption begins, the listener walks the table and pauses whatever plays, and when it
 * ends it resumes what it paused. Effects share one OpenAL object, created by the first effect
 * load and counted per handle.
 */
#include "engine/sound/Sound.h"

#include <array>
#include <mutex>

#include "engine/memory/memtrack_owner.h"
#include "engine/sound/AudioQueueServicesMgr.h"
#include "engine/sound/OpenAL.h"
#include "engine/sound/OpenALEffect.h"
#include "platform/audio/audio_session.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

namespace {

// Fixed slots, null where free; a function-local static is built on first use, whatever the order
// of static initialization.
std::array<Sound*, Sound::kMaxSounds>& table() {
  static std::array<Sound*, Sound::kMaxSounds> t{};
  return t;
}

std::string& resourceDirectory() {
  static std::string dir;
  return dir;
}

// Makes StartUp run exactly once, even when the first handles are constructed on several threads
// at once.
std::once_flag gStartUp;

// Where effects are looked up: set once by StartUp, and known before it for the prefetch.
std::string bundleSoundDirectory() { return platform::Bundle::main().resourceDir().string(); }

}  // namespace

void Sound::StartUp() {
  table().fill(nullptr);
  resourceDirectory().clear();
  auto& session = platform::audio::AudioSession::shared();
  // The listener is registered before the category is set, so that interruptions from then on
  // reach it.
  session.initialize(&Sound::InterruptionListener, nullptr);
  session.setCategory(platform::audio::kCategorySoloAmbient);
  resourceDirectory() = bundleSoundDirectory();
}

Sound::Sound() { std::call_once(gStartUp, &Sound::StartUp); }

// Clearing the slot keeps the listener from reaching a destroyed handle.
Sound::~Sound() {
  for (Sound*& slot : table())
    if (slot == this) slot = nullptr;
}

Sound* const* Sound::Table() { return table().data(); }

// Slots free up anywhere in the table, so occupied entries are counted rather than taken from a
// position.
int Sound::TableCount() {
  int n = 0;
  for (Sound* s : table()) n += s != nullptr;
  return n;
}

const std::string& Sound::ResourceDirectory() { return resourceDirectory(); }

void Sound::PrefetchEffects(const std::vector<const char*>& files) {
  // Named as ResourcePath will name them once StartUp has run.
  const std::string dir = bundleSoundDirectory();
  std::vector<std::filesystem::path> paths;
  for (const char* f : files)
    if (f) paths.emplace_back(dir + "/" + f);
  platform::audio::prefetchSoundFiles(paths);
}

void Sound::PrepareMusic(const char* file) {
  if (!file) return;
  platform::audio::openSoundFilesAhead({bundleSoundDirectory() + "/" + file});
}

void Sound::Register() {
  auto& t = table();
  // The first pass keeps an already registered handle in its slot, so a reload does not take a
  // second one; the second pass takes the lowest free slot.
  for (Sound* s : t)
    if (s == this) return;  // a reload keeps its slot
  for (Sound*& slot : t) {
    if (!slot) {
      slot = this;
      return;
    }
  }
  // All taken: the handle still plays, but an interruption will not pause it.
}

std::string Sound::ResourcePath(const char* name) const { return resourceDirectory() + "/" + name; }

bool Sound::LoadEffect(const char* attackFile, const char* mainFile, const char* decayFile, float x, float y,
                       float z, const btVector3& position) {
  // A handle takes the shared device only once; a reload that already holds it leaves the use
  // count as it is.
  if (!device_) {
    OpenAL*& shared = OpenAL::sharedSlot();
    if (!shared) {
      OpenAL::useCountSlot() = 0;
      MEMTRACK_NOTE_OWNER();
      shared = new OpenAL(0);
      if (!shared->Open()) {
        platform::logDiag("sound", "no audio device for effect %s", mainFile ? mainFile : "(none)");
        return false;
      }
    }
    device_ = shared;
    ++OpenAL::useCountSlot();
  }
  // Loading an effect discards any music player the handle held.
  music_.reset();
  Register();

  mainPath_ = mainFile ? std::optional<std::string>(ResourcePath(mainFile)) : std::nullopt;
  attackPath_ = attackFile ? std::optional<std::string>(ResourcePath(attackFile)) : std::nullopt;
  decayPath_ = decayFile ? std::optional<std::string>(ResourcePath(decayFile)) : std::nullopt;

  // A reload replaces the old effect, and with it its source and buffers.
  effect_.reset();
  source_ = 0;
  // Parts are needed only around a main part: main with attack or decay is multi-part, while main
  // alone, or attack and decay without main, is a single clip.
  const bool multiPart = mainPath_ && (attackPath_ || decayPath_);
  MEMTRACK_NOTE_OWNER();
  effect_ = std::make_unique<OpenALEffect>(multiPart);
  const int result = effect_->Load(mainPath_, attackPath_, decayPath_);
  // source_ is reported only when the main or the decay part loaded.
  if (effect_->mainLoaded() || effect_->decayLoaded()) source_ = static_cast<int>(effect_->source());

  position_ = position;
  // For example, x = 5 with a zero vector places the source at (5, y, z); x = 0 places it at the
  // vector; x = 5 with a vector (1, 2, 3) sets no position at all.
  const bool zeroVector = position.x() == 0 && position.y() == 0 && position.z() == 0;
  if (x != 0 && zeroVector)
    effect_->SetPosition(x, y, z);
  else if (x == 0)
    effect_->SetPosition(position.x(), position.y(), position.z());

  // Success needs every part given to have loaded and a source to exist.
  return result == 0 && effect_->source() != 0;
}

bool Sound::LoadMusic(const char* file, bool loop) {
  if (!file) return false;
  Register();
  effect_.reset();
  // Without a device, Play and the other calls fall through to the music player.
  device_ = nullptr;
  source_ = 0;
  if (!music_) {
    MEMTRACK_NOTE_OWNER();
    music_ = std::make_unique<AudioQueueServicesMgr>();
  }
  mainPath_ = ResourcePath(file);
  attackPath_.reset();
  decayPath_.reset();
  // Looping is set before the track is added.
  music_->SetLooping(loop);
  music_->ClearTracks();
  return music_->AddTrack(*mainPath_) == 0;
}

bool Sound::Play(bool setVolume, float volume) {
  if (setVolume) SetVolume(volume);
  // An effect takes precedence over music; a handle holds only one of them after any load.
  if (device_ && effect_) return effect_->Play();
  if (music_) return music_->Play() == 0;
  return false;
}

bool Sound::Stop(bool atEnd) {
  if (device_ && effect_) return effect_->Stop();
  if (music_) return music_->Stop(atEnd) == 0;
  return false;
}

bool Sound::Pause() {
  if (device_ && effect_) return effect_->Pause();
  if (music_) return music_->Pause() == 0;
  return false;
}

bool Sound::Resume() {
  if (device_ && effect_) {
    // Clearing the mark keeps a later interruption end from resuming the handle a second time.
    pausedByInterruption_ = 0;
    return effect_->Resume();
  }
  if (music_) {
    pausedByInterruption_ = 0;
    return music_->Resume() == 0;
  }
  return false;
}

bool Sound::IsPlaying() {
  if (device_ && effect_) return effect_->IsPlaying();
  if (music_) return music_->IsRunning();
  return false;
}

bool Sound::SetVolume(float volume) {
  volume_ = volume;
  if (device_ && effect_) return effect_->SetVolume(volume);
  if (music_) return music_->SetVolume(volume) == 0;
  return false;
}

void Sound::InterruptionListener(void*, uint32_t interruptionState) {
  auto& session = platform::audio::AudioSession::shared();
  OpenAL* al = OpenAL::Shared();
  if (interruptionState == platform::audio::kBeginInterruption) {
    session.setActive(false);
    // The handles are paused while their context is still current: with no
    // current context OpenAL would neither report nor change their state.
    for (Sound* s : table()) {
      if (s && s->IsPlaying()) {
        // The mark is set before pausing, so the end of the interruption resumes only these
        // handles.
        s->pausedByInterruption_ = 1;
        s->Pause();
      }
    }
    if (al) al->SetSuspended(true);
  } else if (interruptionState == platform::audio::kEndInterruption) {
    session.setCategory(platform::audio::kCategorySoloAmbient);
    session.setActive(true);
    // The context is made current again before the handles resume, so their OpenAL calls act on
    // it.
    if (al) al->SetSuspended(false);
    for (Sound* s : table())
      if (s && s->pausedByInterruption_ == 1) s->Resume();
  }
}
