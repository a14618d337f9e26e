// The game's sound effects (".caf", little-endian 16-bit PCM) and its two music
// tracks (".mp3"), synthesised so that every clip is short and recognisable:
// rolling balls, pin crashes, machinery, crowd, announcer and jingles.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundle/gen/generator.h"
#include "platform/audio/sound_file.h"

namespace {

// Every duration in seconds becomes a sample count through this rate, and each clip is written at
// it.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<float>;

// Xorshift32 generator. A zero seed is replaced by 1, because a zero state would stay zero
// forever.
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
  float next() {  // -1..1
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Divides the 32-bit state by 2^31 and subtracts 1, mapping it onto about -1..1.
    return static_cast<float>(s) / 2147483648.0f - 1.0f;
  }
  float unit() { return 0.5f * (next() + 1.0f); }
};

// 32-bit FNV-1a hash. Seeding the generator with the clip's name makes every clip come out the
// same on each run.
uint32_t hashName(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Truncates to whole samples, e.g. 0.06 s gives 1323 samples.
Signal silence(double seconds) { return Signal(static_cast<size_t>(seconds * kRate), 0.0f); }

void mixInto(Signal& dst, const Signal& src, double at, float gain = 1.0f) {
  size_t off = static_cast<size_t>(at * kRate);
  // Grows the destination with zeros when the source runs past its end, so clips can be built from
  // an empty signal and later parts can extend a clip. The start sample is truncated, e.g. at =
  // 0.5 gives offset 11025.
  if (dst.size() < off + src.size()) dst.resize(off + src.size(), 0.0f);
  for (size_t i = 0; i < src.size(); ++i) dst[off + i] += gain * src[i];
}

// Sine with a frequency that glides from f0 to f1 and an exponential decay.
Signal tone(double seconds, double f0, double f1, double decay, double attack = 0.005) {
  // The frequency moves linearly with u from 0 to 1. The phase is accumulated per sample, so the
  // glide has no jumps. The envelope ramps up linearly over attack and then decays exponentially,
  // and a decay of 0 holds the level.
  Signal s = silence(seconds);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / kRate, u = t / seconds;
    double f = f0 + (f1 - f0) * u;
    phase += 2 * kPi * f / kRate;
    double env = std::min(1.0, t / attack) * std::exp(-decay * t);
    s[i] = static_cast<float>(std::sin(phase) * env);
  }
  return s;
}

// A brassy tone: a few harmonics.
Signal brass(double seconds, double f, double decay) {
  Signal s = silence(seconds);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / kRate;
    double v = 0;
    // Harmonics 1-5 at amplitude 1/h. The envelope has a 20 ms rise and falls to zero over the
    // last 30 ms.
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * kPi * f * h * t) / h;
    double env = std::min(1.0, t / 0.02) * std::exp(-decay * t) * std::min(1.0, (seconds - t) / 0.03);
    s[i] = static_cast<float>(0.5 * v * env);
  }
  return s;
}

// Noise through a one-pole low-pass (cutoff in Hz), optional high-pass, with an envelope.
Signal noise(double seconds, Rng& rng, double lowCut, double highCut, const std::function<double(double)>& env) {
  Signal s = silence(seconds);
  // One-pole low-pass coefficient, e.g. lowCut 180 gives a ≈ 1 − e^(−0.0513) ≈ 0.05. A highCut of
  // 0 or below turns the high-pass off.
  double a = 1.0 - std::exp(-2 * kPi * lowCut / kRate);
  double b = highCut > 0 ? std::exp(-2 * kPi * highCut / kRate) : 0;
  double lp = 0, hpPrev = 0, hp = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / kRate;
    lp += a * (rng.next() - lp);
    double x = lp;
    if (highCut > 0) {
      // One-pole high-pass: the output keeps only the change of the low-passed signal, scaled by
      // b.
      hp = b * (hp + x - hpPrev);
      hpPrev = x;
      x = hp;
    }
    s[i] = static_cast<float>(x * env(t));
  }
  return s;
}

std::function<double(double)> decayEnv(double attack, double decay) {
  // The same attack-then-decay shape that tone uses, as a function of time for noise.
  return [=](double t) { return std::min(1.0, t / attack) * std::exp(-decay * t); };
}

void normalise(Signal& s, float peak) {
  float m = 0;
  for (float v : s) m = std::max(m, std::fabs(v));
  // An all-zero signal is left as it is, since scaling it would divide by zero.
  if (m <= 0) return;
  for (float& v : s) v *= peak / m;
}

// Fades the first and last few milliseconds so clips start and end without clicks.
void smoothEnds(Signal& s) {
  // Ramp length is min(half the clip, 22050/200 = 110 samples, about 5 ms). The half-length cap
  // keeps the two ramps from overlapping on very short clips.
  size_t n = std::min<size_t>(s.size() / 2, kRate / 200);
  for (size_t i = 0; i < n; ++i) {
    float g = float(i) / n;
    s[i] *= g;
    s[s.size() - 1 - i] *= g;
  }
}

std::vector<int16_t> toPcm(const Signal& s) {
  std::vector<int16_t> pcm(s.size());
  for (size_t i = 0; i < s.size(); ++i)
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(s[i], -1.0f, 1.0f) * 32767.0f));
  return pcm;
}

// ---- the kinds of clip ----

Signal pinCrash(Rng& rng, int pins, double length) {
  Signal s = silence(length);
  // The ball hitting the pins: a dull thump.
  mixInto(s, tone(0.25, 110, 60, 18), 0, 0.9f);
  for (int p = 0; p < pins; ++p) {
    // Each pin's clack starts at a random time in 0.01 to 0.01 + min(0.35, 0.05·pins) s, e.g. a
    // spread of 0.15 s for 3 pins and 0.35 s for 10.
    double at = 0.01 + rng.unit() * std::min(0.35, 0.05 * pins);
    // A wooden clack: two inharmonic partials and a short noise burst.
    double f = 700 + rng.unit() * 900;
    mixInto(s, tone(0.3, f, f * 0.97, 22), at, 0.5f);
    mixInto(s, tone(0.2, f * 2.76, f * 2.7, 30), at, 0.25f);
    mixInto(s, noise(0.08, rng, 6000, 800, decayEnv(0.001, 60)), at, 0.6f);
    // Pins falling and rattling on the deck.
    for (int k = 0; k < 2; ++k)
      mixInto(s, noise(0.05, rng, 3000, 300, decayEnv(0.001, 70)), at + 0.15 + rng.unit() * 0.5, 0.25f);
  }
  return s;
}

Signal roll(Rng& rng, double length, double rumble, double rate) {
  // Noise band-limited to about 30-180 Hz. It fades in over 0.15 s and out over 0.3 s, and its
  // level wobbles between 0.4 and 1.0 at rate Hz.
  Signal s = noise(length, rng, 180, 30, [=](double t) {
    return std::min(1.0, t / 0.15) * std::min(1.0, (length - t) / 0.3) *
           (0.7 + 0.3 * std::sin(2 * kPi * rate * t));
  });
  // A steady hum: decay 0 holds it, and its pitch rises 5% over the clip.
  Signal hum = tone(length, rumble, rumble * 1.05, 0.0, 0.15);
  mixInto(s, hum, 0, 0.15f);
  return s;
}

Signal thud(Rng& rng, double f) {
  Signal s = tone(0.5, f, f * 0.6, 9, 0.002);
  mixInto(s, noise(0.15, rng, 1500, 60, decayEnv(0.001, 35)), 0, 0.7f);
  return s;
}

Signal machinery(Rng& rng, double length, bool clunks) {
  Signal s = silence(length);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / kRate;
    phase += 2 * kPi * 55 / kRate;
    // A 55 Hz sawtooth, made by wrapping the phase into 0..1 with fmod and mapping that to -1..1.
    double saw = std::fmod(phase / (2 * kPi), 1.0) * 2 - 1;
    s[i] = static_cast<float>(0.3 * saw * std::min(1.0, t / 0.1) * std::min(1.0, (length - t) / 0.1));
  }
  mixInto(s, noise(length, rng, 900, 100, [=](double t) { return 0.5 * (0.6 + 0.4 * std::sin(2 * kPi * 6 * t)); }),
          0, 0.6f);
  if (clunks)
    for (double at = 0.1; at < length - 0.3; at += 0.5) mixInto(s, thud(rng, 140), at, 0.5f);
  return s;
}

Signal crowd(Rng& rng, double length, double excitement) {
  Signal s = silence(length);
  int voices = 12;
  // Twelve buzzing voices, each with three harmonics and a random pitch between 160 and 410 Hz.
  // Vibrato depth is 2% plus 8% times excitement.
  for (int v = 0; v < voices; ++v) {
    double f = 160 + rng.unit() * 250;
    double wob = 3 + rng.unit() * 4;
    Signal voice = silence(length);
    double phase = 0;
    for (size_t i = 0; i < voice.size(); ++i) {
      double t = double(i) / kRate;
      // With excitement 0 the voices hold steady. Otherwise they swell over 0.3 s and then fade
      // across the clip.
      double swell = excitement > 0 ? std::min(1.0, t / 0.3) * std::exp(-t * 1.2 / length) : 1.0;
      phase += 2 * kPi * f * (1 + (0.02 + excitement * 0.08) * std::sin(2 * kPi * wob * t)) / kRate;
      double buzz = std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase);
      // Each voice's level also pulses at a third of its wobble rate, with the voice index as
      // phase offset so the voices do not pulse together.
      voice[i] = static_cast<float>(buzz * swell * (0.5 + 0.5 * std::sin(2 * kPi * (wob / 3) * t + v)));
    }
    mixInto(s, voice, 0, 0.1f);
  }
  mixInto(s, noise(length, rng, 2500, 200, [=](double t) {
            return std::min(1.0, t / 0.2) * std::min(1.0, (length - t) / 0.2);
          }),
          0, 0.5f);
  return s;
}

// A public-address announcement: a chime, then a buzzy "voice" in syllables,
// band-limited like a ceiling speaker.
Signal announcement(Rng& rng, uint32_t seed) {
  Signal s = silence(2.2);
  mixInto(s, tone(0.6, 784, 784, 5), 0.0, 0.4f);
  mixInto(s, tone(0.8, 523, 523, 4), 0.3, 0.4f);
  // The hash gives a voice pitch of 110-199 Hz and 5-9 syllables.
  double pitch = 110 + (seed % 90);
  int syllables = 5 + static_cast<int>(seed % 5);
  double at = 0.8;
  for (int k = 0; k < syllables; ++k) {
    double len = 0.09 + rng.unit() * 0.12;
    double f = pitch * (1 + 0.15 * rng.next());
    double formant = 500 + rng.unit() * 1500;
    Signal syl = silence(len);
    double phase = 0;
    for (size_t i = 0; i < syl.size(); ++i) {
      double t = double(i) / kRate;
      phase += 2 * kPi * f / kRate;
      double v = 0;
      for (int h = 1; h <= 12; ++h) {
        double fh = f * h;
        // Harmonics 1-12 are weighted by a Gaussian around the syllable's random formant (500-2000
        // Hz, width 400) plus a weaker fixed one at 300 Hz.
        double w = std::exp(-std::pow((fh - formant) / 400, 2)) + 0.3 * std::exp(-std::pow((fh - 300) / 200, 2));
        v += w * std::sin(h * phase);
      }
      syl[i] = static_cast<float>(v * std::sin(kPi * t / len));
    }
    mixInto(s, syl, at, 0.35f);
    // Syllables start at 0.8 s with 20-80 ms gaps. Any that run past 2.2 s extend the clip through
    // mixInto.
    at += len + 0.02 + rng.unit() * 0.06;
  }
  return s;
}

// Note k starts at k·step seconds. Plucked notes are 0.8 s tones and the others 0.4 s brass.
Signal arpeggio(const std::vector<double>& notes, double step, double decay, bool pluck) {
  Signal s;
  for (size_t k = 0; k < notes.size(); ++k)
    mixInto(s, pluck ? tone(0.8, notes[k], notes[k], decay) : brass(0.4, notes[k], decay), k * step, 0.5f);
  return s;
}

Signal bells(Rng& rng, int count) {
  Signal s;
  for (int k = 0; k < count; ++k) {
    double f = 1200 + rng.unit() * 1400;
    Signal b = tone(0.9, f, f, 5);
    // Each bell has a second partial at 2.4 times its pitch, and the bells start 70 ms apart.
    mixInto(b, tone(0.9, f * 2.4, f * 2.4, 8), 0, 0.4f);
    mixInto(s, b, k * 0.07, 0.4f);
  }
  return s;
}

Signal whip(Rng& rng, double length) {
  Signal s = silence(length);
  double a = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = double(i) / kRate, u = t / length;
    // The low-pass cutoff sweeps from 300 to 7300 Hz with u², and the level also rises with u².
    double cut = 300 + 7000 * u * u;
    double c = 1.0 - std::exp(-2 * kPi * cut / kRate);
    a += c * (rng.next() - a);
    s[i] = static_cast<float>(a * u * u);
  }
  // The closing crack starts 20 ms before the end and runs 20 ms past it.
  mixInto(s, noise(0.04, rng, 9000, 2000, decayEnv(0.0005, 90)), length - 0.02, 1.0f);
  return s;
}

Signal effectFor(const std::string& name) {
  // Exact names are matched before the prefix test at the end. Any name with no recipe and neither
  // prefix throws, which stops the sounds step.
  Rng rng(hashName(name));
  if (name == "button") return tone(0.06, 1500, 1200, 60, 0.001);
  if (name == "ambient_D") return crowd(rng, 3.0, 0.0);
  if (name == "back_row") return pinCrash(rng, 4, 1.0);
  if (name == "backwallA") return thud(rng, 90);
  if (name == "backwallB") return thud(rng, 70);
  if (name == "sweeper") return machinery(rng, 1.6, false);
  if (name == "churn_loop2") return machinery(rng, 2.0, true);
  if (name == "churn_end") return thud(rng, 120);
  if (name == "few_pins") return pinCrash(rng, 3, 1.0);
  if (name == "gutter") {
    Signal s = roll(rng, 1.4, 45, 14);
    mixInto(s, thud(rng, 60), 1.0, 0.7f);
    return s;
  }
  if (name == "one_pin") return pinCrash(rng, 1, 0.8);
  if (name == "light") return tone(0.4, 2000, 2100, 10);
  if (name == "small_finish") return pinCrash(rng, 2, 0.9);
  if (name == "strike_A" || name == "strike_B") return pinCrash(rng, 10, 1.5);
  if (name == "throw_ball") {
    Signal s = thud(rng, 80);
    mixInto(s, roll(rng, 0.8, 50, 18), 0.05, 0.8f);
    return s;
  }
  if (name == "swoosh") return whip(rng, 0.35);
  if (name == "roll_A") return roll(rng, 2.0, 50, 16);
  if (name == "roll_B") return roll(rng, 2.0, 55, 20);
  if (name == "roll_C") return roll(rng, 2.0, 60, 24);
  if (name == "return_roll") return roll(rng, 1.5, 70, 10);
  if (name == "ball_return_end") return thud(rng, 150);
  if (name == "reactionA" || name == "reactionB" || name == "reactionC") return crowd(rng, 2.0, 1.0);
  if (name == "appear") return arpeggio({523, 659, 784, 1047}, 0.06, 8, true);
  if (name == "arm_whip" || name == "whip") return whip(rng, 0.4);
  if (name == "whip_quick") return whip(rng, 0.18);
  if (name == "chop") return thud(rng, 200);
  if (name == "drumroll") {
    Signal s;
    // Forty hits 35 ms apart, with gain rising from 0.40 to 0.79, and then a long bright crash at
    // 1.4 s.
    for (int k = 0; k < 40; ++k) mixInto(s, noise(0.06, rng, 2500, 150, decayEnv(0.001, 50)), k * 0.035, 0.4f + k * 0.01f);
    mixInto(s, noise(0.8, rng, 9000, 3000, decayEnv(0.002, 4)), 40 * 0.035, 0.8f);
    return s;
  }
  if (name == "fanfare") return arpeggio({392, 392, 523, 659, 784, 659, 784}, 0.13, 2, false);
  if (name == "gulpA") return tone(0.15, 400, 180, 15);
  if (name == "gulpB") return tone(0.15, 350, 150, 15);
  if (name == "gulpC") return tone(0.2, 300, 120, 12);
  if (name == "harp") return arpeggio({262, 330, 392, 523, 659, 784, 1047}, 0.05, 4, true);
  if (name == "jackpot" || name == "kaChing") {
    Signal s = bells(rng, name == "jackpot" ? 10 : 3);
    if (name == "kaChing") mixInto(s, thud(rng, 300), 0, 0.5f);
    return s;
  }
  if (name == "jump") return tone(0.35, 200, 900, 4);
  if (name == "number_spin") {
    Signal s;
    for (int k = 0; k < 20; ++k) mixInto(s, tone(0.03, 2500, 2400, 80, 0.001), k * 0.05, 0.6f);
    return s;
  }
  if (name == "pour") return noise(1.2, rng, 800, 150, [](double t) { return 0.6 + 0.4 * std::sin(2 * kPi * 9 * t); });
  if (name == "sizzle") return noise(1.0, rng, 9000, 4000, decayEnv(0.05, 2));
  if (name == "slide_whistle") {
    Signal s = tone(0.6, 500, 1600, 0.5);
    mixInto(s, tone(0.5, 1600, 400, 1), 0.6, 1.0f);
    return s;
  }
  if (name == "turkey") {
    Signal s;
    // Six gobbles 80 ms apart, starting alternately at 600 and 680 Hz.
    for (int k = 0; k < 6; ++k) mixInto(s, tone(0.09, 600 + 80 * (k % 2), 450, 10), k * 0.08, 0.7f);
    return s;
  }
  if (name == "wheep") return tone(0.3, 600, 1800, 3);
  if (name == "whistle") {
    Signal s = silence(0.7);
    for (size_t i = 0; i < s.size(); ++i) {
      double t = double(i) / kRate;
      // A ±3% trill at 28 Hz, applied by scaling t inside the sine, with a 20 ms rise and a 50 ms
      // fall.
      double trill = 1 + 0.03 * std::sin(2 * kPi * 28 * t);
      s[i] = static_cast<float>(std::sin(2 * kPi * 2600 * trill * t) * std::min(1.0, t / 0.02) *
                                std::min(1.0, (0.7 - t) / 0.05));
    }
    return s;
  }
  if (name == "TakePoint") return arpeggio({1047, 1319}, 0.1, 6, true);
  if (name.rfind("m_", 0) == 0 || name.rfind("r_", 0) == 0) return announcement(rng, hashName(name));
  throw std::runtime_error("no sound recipe for " + name);
}

// Every effect clip of the game: the effects of the sound table and both
// announcement sets (the "m_" and the "r_" set; some of their clips name a person).
const std::vector<std::string>& effectNames() {
  // The write list for the sounds step. Every name here must reach a recipe in effectFor, or the
  // step throws.
  static const std::vector<std::string> names = {
      "button", "ambient_D", "back_row", "backwallA", "backwallB", "sweeper", "churn_loop2", "churn_end",
      "few_pins", "gutter", "one_pin", "light", "small_finish", "strike_A", "strike_B", "throw_ball", "swoosh",
      "roll_A", "roll_B", "roll_C", "return_roll", "ball_return_end", "reactionA", "reactionB",
      "reactionC", "appear", "arm_whip", "chop", "drumroll", "fanfare", "gulpA", "gulpB", "gulpC", "harp",
      "jackpot", "jump", "number_spin", "pour", "sizzle", "slide_whistle", "turkey", "wheep", "whip_quick",
      "whip", "whistle", "kaChing", "TakePoint",
      // Announcements of the Tav lanes.
      "m_ball_return", "m_child", "m_funnelcake", "m_heads", "m_jeep", "m_manager", "m_bartender", "m_cook",
      "m_owner", "m_scissors", "m_shoes",
      // Announcements of the Star lanes.
      "r_ball_returnA", "r_ball_returnB", "r_manager", "r_deejay", "r_forehead", "r_jukebox", "r_lost_child",
      "r_owner", "r_no_walking", "r_cashier", "r_skating"};
  return names;
}

// ---- music ----

double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A looping tune: drums, bass and chords over a four-chord progression, a
// melody on top; the last bar leads back into the first.
Signal song(uint32_t seed, double bpm, const std::vector<int>& roots, const std::vector<int>& melody) {
  Rng rng(seed);
  const double beat = 60.0 / bpm;
  const int bars = 16;
  // 16 bars of 4 beats, e.g. 30.0 s at 128 bpm and about 34.3 s at 112 bpm.
  const double length = bars * 4 * beat;
  Signal s = silence(length);
  Signal kick = tone(0.25, 120, 45, 14, 0.001);
  Signal snare = noise(0.18, rng, 5000, 400, decayEnv(0.001, 22));
  Signal hat = noise(0.05, rng, 9000, 5000, decayEnv(0.001, 70));
  for (int b = 0; b < bars; ++b) {
    // Roots cycle one per bar, e.g. with four roots bar 5 uses roots[1].
    int root = roots[b % roots.size()];
    double bar = b * 4 * beat;
    for (int q = 0; q < 4; ++q) {
      double at = bar + q * beat;
      // Kick on beats 1 and 3, snare on 2 and 4, and a hi-hat halfway through each beat.
      mixInto(s, (q % 2 == 0) ? kick : snare, at, q % 2 == 0 ? 0.8f : 0.5f);
      mixInto(s, hat, at + beat / 2, 0.25f);
      // Bass on every beat, octave on the off-beats.
      mixInto(s, brass(beat * 0.9, midiHz(root - 12 + (q % 2 ? 12 : 0)), 3), at, 0.35f);
    }
    // A chord held through the bar: root, third, fifth.
    for (int iv : {0, 4, 7}) mixInto(s, tone(4 * beat * 0.98, midiHz(root + 12 + iv), midiHz(root + 12 + iv), 0.6, 0.03), bar, 0.12f);
  }
  // Melody: eighth notes from the pattern, transposed with the bar's root.
  const double eighth = beat / 2;
  int steps = bars * 8;
  for (int k = 0; k < steps; ++k) {
    // 128 eighth notes. The pattern repeats, and −1 is a rest. Each note is placed two octaves
    // above its bar's root.
    int m = melody[k % melody.size()];
    if (m < 0) continue;
    int root = roots[(k / 8) % roots.size()];
    mixInto(s, tone(eighth * 1.6, midiHz(root + 24 + m), midiHz(root + 24 + m), 5, 0.01), k * eighth, 0.18f);
  }
  // Cuts the ringing tails that mixInto let run past the last bar, so the file is exactly 16 bars
  // long.
  s.resize(static_cast<size_t>(length * kRate));  // exactly the loop
  return s;
}

void writeClip(const bundle_gen::Context& ctx, const std::string& file, Signal s, float peak) {
  // Normalising comes before the end ramps so the ramps act on the final level. The clip is
  // written mono as 16-bit samples at kRate.
  normalise(s, peak);
  smoothEnds(s);
  std::string err;
  if (!platform::audio::writeSoundFile(ctx.resources / file, kRate, 1, toPcm(s), &err))
    throw std::runtime_error(file + ": " + err);
}

}  // namespace

BUNDLE_STEP(sounds) {
  // Each effect is written as name.caf with peak 0.8, and the tracks use 0.7.
  for (const std::string& name : effectNames()) writeClip(ctx, name + ".caf", effectFor(name), 0.8f);
  // Two tracks of 16 bars each (about 30 s), mono at 22050 Hz.
  writeClip(ctx, "almighty_dollar.mp3",
            song(7, 128, {45, 45, 50, 52}, {0, -1, 3, 5, 7, -1, 5, 3, 0, 0, -1, 7, 10, 7, 5, -1}), 0.7f);
  writeClip(ctx, "only_you.mp3",
            song(11, 112, {48, 57, 53, 55}, {4, -1, 7, -1, 12, 11, 7, -1, 4, 5, 7, -1, 9, 7, 4, 2}), 0.7f);
}
