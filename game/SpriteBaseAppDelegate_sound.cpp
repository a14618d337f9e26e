// Effects and music through the sound engine's handles: effects scaled by the
// player's sound volume, music by the music volume, with the idle fade-out.

#include <algorithm>

#include "engine/sound/Sound.h"
#include "game/SpriteBaseAppDelegate.h"

namespace {

// Only tracks 0 and 1 have a file; for any other track, playMusic keeps the previous song but
// still records the track as loaded.
const char* musicFile(int track) {
  switch (track) {
    case 0: return "almighty_dollar.mp3";
    case 1: return "only_you.mp3";
    default: return nullptr;
  }
}

}  // namespace

Sound* SpriteBaseAppDelegate::soundAt(int index) const {
  if (index < 0 || index >= kSoundCount) return nullptr;
  return _sounds[index].get();
}

void SpriteBaseAppDelegate::playSound(int index, float volume) {
  if (Sound* s = soundAt(index)) s->Play(true, std::clamp(_soundVolume * volume, 0.0f, 1.0f));
}

// The click ignores the player's sound volume.
void SpriteBaseAppDelegate::clickSound() {
  if (Sound* s = soundAt(0)) s->Play(true, 1.0f);
}

void SpriteBaseAppDelegate::stopSound(int index) {
  if (Sound* s = soundAt(index)) s->Stop(false);
}

bool SpriteBaseAppDelegate::soundIsPlaying(int index) {
  Sound* s = soundAt(index);
  return s && s->IsPlaying();
}

void SpriteBaseAppDelegate::stopAllSounds() {
  stopMusic();
  stopAmbience();
  // Starts at 1, so the click at index 0 is not stopped here and can play right after, as
  // gameScreenTouch does.
  for (int i = 1; i < kSoundCount; ++i) stopSound(i);
}

void SpriteBaseAppDelegate::playMusic(float volume) {
  if (musicTrack != loadedMusicTrack) {
    if (const char* file = musicFile(musicTrack)) {
      songChoice = std::make_unique<Sound>();
      songChoice->LoadMusic(file, true);
    }
    loadedMusicTrack = musicTrack;
  }
  songVol = volume;
  if (songChoice) songChoice->Play(true, std::clamp(_musicVolume * volume, 0.0f, 1.0f));
}

void SpriteBaseAppDelegate::prepareMusic() {
  if (musicTrack != loadedMusicTrack) Sound::PrepareMusic(musicFile(musicTrack));
}

void SpriteBaseAppDelegate::stopMusic() {
  if (!songChoice) return;
  if (songChoice->IsPlaying()) songChoice->Stop(false);
  songVol = 0.0f;
}

// Each call lowers songVol by 1%. From 1.0 it drops below 0.05 after 299 calls and the song stops;
// songVol is then 0 and later calls do nothing.
void SpriteBaseAppDelegate::fadeOutMusic() {
  if (!songChoice) return;
  songVol *= 0.99f;
  if (songVol > 0.0f) {
    if (songVol < 0.05f)
      stopMusic();
    else
      songChoice->SetVolume(songVol * _musicVolume);
  }
}

void SpriteBaseAppDelegate::setSoundVolume(int index, float volume) {
  if (Sound* s = soundAt(index)) s->SetVolume(volume);
}

void SpriteBaseAppDelegate::setMusicVolume(float volume) {
  // Unlike playMusic, this passes the volume through without the player's music volume.
  if (songChoice) songChoice->SetVolume(volume);
}

void SpriteBaseAppDelegate::stopAmbience() {
  for (int i = 0; i < 4; ++i) stopSound(ambience + i);
  ambientTimer = -1;
}
