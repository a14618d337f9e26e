#pragma once
// One effect's OpenAL source and buffers: a single clip, or attack, main and
// decay parts whose main part loops between the other two.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class OpenALEffect {
 public:
  explicit OpenALEffect(bool multiPart);
  ~OpenALEffect();  // deletes the source and the buffers
  OpenALEffect(const OpenALEffect&) = delete;
  OpenALEffect& operator=(const OpenALEffect&) = delete;

  // Loads the parts given (attack, main, decay, in that order). Returns 0 when
  // every part given loaded; otherwise -1 (the failing file is logged).
  int Load(const std::optional<std::string>& mainPath, const std::optional<std::string>& attackPath,
           const std::optional<std::string>& decayPath);

  bool Play();
  // With a decay part the effect ends after its decay; otherwise at once.
  bool Stop();
  bool Pause();
  bool Resume();
  // Marked playing and the source playing or paused; clears the mark otherwise.
  bool IsPlaying();
  bool SetVolume(float gain);
  bool SetPosition(float x, float y, float z);

  unsigned source() const { return source_; }
  bool mainLoaded() const { return mainLoaded_; }
  bool decayLoaded() const { return decayLoaded_; }
  bool multiPart() const { return multiPart_; }
  bool playing() const { return playing_; }

  // Loads one file into a new buffer: 0 on success, -1 when the file is
  // missing, not little-endian linear PCM or not in a format OpenAL takes.
  static int LoadFile(const std::string& path, unsigned& buffer, int& bytes);

 private:
  bool playing_ = false;
  unsigned source_ = 0;
  unsigned attackBuffer_ = 0;
  unsigned mainBuffer_ = 0;
  unsigned decayBuffer_ = 0;
  std::optional<std::string> mainPath_, attackPath_, decayPath_;
  int mainBytes_ = 0, attackBytes_ = 0, decayBytes_ = 0;
  bool multiPart_ = false;
  bool mainLoaded_ = false;
  bool decayLoaded_ = false;
  // Tells a running watcher that the effect is gone.
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};
