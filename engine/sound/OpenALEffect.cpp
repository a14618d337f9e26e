/*
 * Drives one OpenAL source per effect. Load decodes each part given through LoadFile into its own
 * buffer. A single-clip effect binds its main buffer to the source once. A multi-part effect
 * requeues attack and main on every Play and hands the source to a detached watcher thread, which
 * drops the finished attack and turns looping on. Stop either queues the decay behind the main
 * part with looping off, or stops at once. The cancelled flag is shared with the watcher, so a
 * watcher that outlives the effect sees it and returns.
 */
#include "engine/sound/OpenALEffect.h"

#include <AL/al.h>

#include <thread>
#include <vector>

#include "engine/sound/OpenALThread.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/log.h"

namespace {

// Everything the watcher needs; the flag is a shared copy, so it stays valid after the effect is
// destroyed.
struct WatchJob {
  ALuint source;
  bool hasAttack;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// Plays the source; once the attack has played, takes it off the queue and
// loops the main part until the effect is stopped.
void Watch(void* argument) {
  // Owning the job here frees it on every return path below.
  std::unique_ptr<WatchJob> job(static_cast<WatchJob*>(argument));
  if (job->cancelled->load()) return;
  alSourcePlay(job->source);
  // With the attack still queued, looping would repeat the whole queue, attack included, so the
  // loop polls until the attack buffer has been processed.
  if (job->hasAttack) {
    for (;;) {
      if (job->cancelled->load()) return;
      ALint processed = 0, state = 0;
      alGetSourcei(job->source, AL_BUFFERS_PROCESSED, &processed);
      if (processed >= 1) {
        ALuint finished = 0;
        // Unqueueing the finished attack leaves only the main buffer queued, so the looping set
        // below repeats just that part.
        alSourceUnqueueBuffers(job->source, 1, &finished);
        break;
      }
      alGetSourcei(job->source, AL_SOURCE_STATE, &state);
      if (state != AL_PLAYING) return;  // stopped before the attack finished
      // A busy wait that gives up the processor between polls.
      std::this_thread::yield();
    }
  }
  // After the attack, or at once when there is none, the main part loops until Stop queues the
  // decay or stops the source.
  if (!job->cancelled->load()) alSourcei(job->source, AL_LOOPING, AL_TRUE);
}

}  // namespace

OpenALEffect::OpenALEffect(bool multiPart) : multiPart_(multiPart) {
  // Clears any earlier error so the check sees only alGenSources; a failed generation leaves
  // source_ at 0, which Load and Sound::LoadEffect treat as no source.
  alGetError();
  alGenSources(1, &source_);
  if (alGetError() != AL_NO_ERROR) source_ = 0;
}

OpenALEffect::~OpenALEffect() {
  // Set first so a watcher still polling returns before the source it uses is deleted.
  cancelled_->store(true);
  if (source_) {
    alSourceStop(source_);
    // Detaches the buffers, since OpenAL will not delete a buffer still attached to a source.
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  for (ALuint b : {attackBuffer_, mainBuffer_, decayBuffer_})
    if (b) alDeleteBuffers(1, &b);
}

int OpenALEffect::LoadFile(const std::string& path, unsigned& buffer, int& bytes) {
  std::string why;
  auto sound = platform::audio::readSoundFile(path, &why);
  if (!sound) {
    platform::logDiag("sound", "cannot open effect %s: %s", path.c_str(), why.c_str());
    return -1;
  }
  const auto& f = sound->format;
  // Accepts linear PCM that is little-endian, or 8-bit, where byte order does not matter.
  if (!f.linearPCM || (f.bigEndian && f.bitsPerChannel > 8)) {
    platform::logDiag("sound", "effect %s is not little-endian linear PCM", path.c_str());
    return -1;
  }
  const std::vector<int16_t>& samples = sound->samples;
  ALenum format = 0;
  const void* data = samples.data();
  std::vector<uint8_t> eight;
  // Samples arrive as int16 whatever the file's depth; 16-bit data goes up as it is, two bytes
  // each, so 1000 samples give 2000 bytes.
  if (f.bitsPerChannel == 16) {
    // A channel count other than 1 or 2 leaves format at 0, which is rejected after the upload
    // below.
    format = f.channels == 1 ? AL_FORMAT_MONO16 : f.channels == 2 ? AL_FORMAT_STEREO16 : 0;
    bytes = static_cast<int>(samples.size() * 2);
  } else if (f.bitsPerChannel == 8) {
    format = f.channels == 1 ? AL_FORMAT_MONO8 : f.channels == 2 ? AL_FORMAT_STEREO8 : 0;
    // Each 8-bit value is rebuilt from the top byte of its 16-bit sample: -32768 becomes 0, 0
    // becomes 128.
    eight.reserve(samples.size());
    for (int16_t s : samples) eight.push_back(static_cast<uint8_t>((s >> 8) + 128));  // OpenAL's 8-bit is unsigned
    data = eight.data();
    bytes = static_cast<int>(eight.size());
  }
  alGetError();
  alGenBuffers(1, &buffer);
  if (alGetError() != AL_NO_ERROR) {
    buffer = 0;
    platform::logDiag("sound", "no OpenAL buffer for effect %s", path.c_str());
    return -1;
  }
  alBufferData(buffer, format, data, bytes, f.sampleRate);
  if (format == 0 || alGetError() != AL_NO_ERROR) {
    platform::logDiag("sound", "effect %s: %d channels of %d bits are not a buffer format", path.c_str(),
                      f.channels, f.bitsPerChannel);
    return -1;
  }
  return 0;
}

int OpenALEffect::Load(const std::optional<std::string>& mainPath, const std::optional<std::string>& attackPath,
                       const std::optional<std::string>& decayPath) {
  mainPath_ = mainPath;
  attackPath_ = attackPath;
  decayPath_ = decayPath;
  int result = 0;
  // A failed part makes the result -1, but the remaining parts are still loaded.
  if (attackPath_ && LoadFile(*attackPath_, attackBuffer_, attackBytes_) != 0) result = -1;
  if (mainPath_) {
    mainLoaded_ = LoadFile(*mainPath_, mainBuffer_, mainBytes_) == 0;
    if (!mainLoaded_) result = -1;
  }
  if (decayPath_) {
    decayLoaded_ = LoadFile(*decayPath_, decayBuffer_, decayBytes_) == 0;
    if (!decayLoaded_) result = -1;
  }
  // A single clip is bound once here, so its Play only restarts the source; a multi-part effect
  // queues its buffers on each Play instead.
  if (!multiPart_ && mainLoaded_ && source_) alSourcei(source_, AL_BUFFER, static_cast<ALint>(mainBuffer_));
  return result;
}

bool OpenALEffect::Play() {
  alGetError();
  if (!multiPart_) {
    alSourcePlay(source_);
    playing_ = true;
    return alGetError() == AL_NO_ERROR;
  }
  // The queue cannot be replaced on a playing source, so it is stopped first.
  alSourceStop(source_);
  auto* thread = new OpenALThread(&Watch, new WatchJob{source_, attackBuffer_ != 0, cancelled_});
  alSourcei(source_, AL_BUFFER, 0);  // removes whatever is still queued
  if (attackBuffer_) {
    alSourceQueueBuffers(source_, 1, &attackBuffer_);
    // Looping stays off while the attack is queued; the watcher turns it on once the attack is
    // gone.
    alSourcei(source_, AL_LOOPING, AL_FALSE);
  }
  if (mainBuffer_) alSourceQueueBuffers(source_, 1, &mainBuffer_);
  // The thread starts only after the queue is built, so its alSourcePlay plays the attack and then
  // the main part.
  thread->Start();
  playing_ = true;
  return true;
}

bool OpenALEffect::Stop() {
  alGetError();
  // With looping off, the main part finishes its current pass, the decay follows, and the source
  // then stops by itself.
  if (decayBuffer_) {
    alSourcei(source_, AL_LOOPING, AL_FALSE);
    alSourceQueueBuffers(source_, 1, &decayBuffer_);
  } else {
    alSourceStop(source_);
  }
  playing_ = false;
  return alGetError() == AL_NO_ERROR;
}

bool OpenALEffect::Pause() {
  alGetError();
  alSourcePause(source_);
  return alGetError() == AL_NO_ERROR;
}

bool OpenALEffect::Resume() {
  alGetError();
  alSourcePlay(source_);
  // Playing again, even if a look at it while its context was away cleared the mark.
  const bool ok = alGetError() == AL_NO_ERROR;
  if (ok) playing_ = true;
  return ok;
}

// The mark alone can be stale; a one-shot that has run out reports AL_STOPPED here and clears it.
bool OpenALEffect::IsPlaying() {
  if (playing_) {
    ALint state = 0;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) return true;
  }
  playing_ = false;
  return false;
}

bool OpenALEffect::SetVolume(float gain) {
  alGetError();
  alSourcef(source_, AL_GAIN, gain);
  return alGetError() == AL_NO_ERROR;
}

bool OpenALEffect::SetPosition(float x, float y, float z) {
  alGetError();
  alSource3f(source_, AL_POSITION, x, y, z);
  return alGetError() == AL_NO_ERROR;
}
