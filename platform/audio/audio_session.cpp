/*
 * Keeps process-wide audio session state behind one mutex. It holds whether initialize() has run,
 * the interruption listeners, the category, the active flag, the report of other audio and a log
 * of setActive() calls. setProperty() and setActive() return kSessionNotInitialized until
 * initialize() has run once. Interruptions are sent only by raiseInterruption(), which calls a
 * snapshot of the listeners.
 */
#include "platform/audio/audio_session.h"

namespace platform::audio {

AudioSession& AudioSession::shared() {
  static AudioSession* session = new AudioSession();  // lives for the process
  return *session;
}

int AudioSession::initialize(InterruptionListener listener, void* clientData) {
  std::lock_guard<std::mutex> lock(mutex_);
  initialized_ = true;
  // A null listener still initialises the session but is not stored.
  if (listener) {
    bool known = false;
    // Duplicates are judged by the listener and client data together, so one function with two
    // client pointers is stored twice.
    for (const Entry& e : listeners_) known = known || (e.listener == listener && e.clientData == clientData);
    if (!known) listeners_.push_back({listener, clientData});
  }
  return kSessionNoError;
}

bool AudioSession::isInitialized() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialized_;
}

size_t AudioSession::listenerCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listeners_.size();
}

int AudioSession::setProperty(uint32_t property, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialized_) return kSessionNotInitialized;
  // Any property other than the category is refused and leaves the state unchanged.
  if (property != kPropertyAudioCategory) return kSessionBadProperty;
  category_ = value;
  return kSessionNoError;
}

uint32_t AudioSession::category() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return category_;
}

int AudioSession::setActive(bool active) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!initialized_) return kSessionNotInitialized;
  active_ = active;
  // Every call is logged, including repeats of the same value.
  history_.push_back(active);
  return kSessionNoError;
}

bool AudioSession::isActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

bool AudioSession::otherAudioIsPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return otherAudioPlaying_;
}

void AudioSession::setOtherAudioIsPlaying(bool playing) {
  std::lock_guard<std::mutex> lock(mutex_);
  otherAudioPlaying_ = playing;
}

std::vector<bool> AudioSession::activationHistory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return history_;
}

void AudioSession::raiseInterruption(uint32_t state) {
  std::vector<Entry> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Listeners added while the snapshot is being called are first called on the next
    // interruption.
    listeners = listeners_;
  }
  // Called without the lock: listeners call back into the session.
  for (const Entry& e : listeners) e.listener(e.clientData, state);
}

}  // namespace platform::audio
