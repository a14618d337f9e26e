#include "platform/runloop/random.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <string>

namespace platform::random {

namespace {

struct Source {
  std::mutex mutex;
  std::mt19937 engine{1};  // the C library's default seed, until told otherwise
  std::optional<uint32_t> fixed;

  Source() {
    if (const char* env = std::getenv("BOWLING_RANDOM_SEED")) {
      try {
        uint32_t v = static_cast<uint32_t>(std::stoul(env, nullptr, 0));
        fixed = v;
        engine.seed(v);
      } catch (...) {
        // Not a number: leave the default sequence.
      }
    }
  }
};

Source& source() {
  static Source* s = new Source();  // never destroyed: used by threads still running at exit
  return *s;
}

}  // namespace

void seed(uint32_t value) {
  Source& s = source();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fixed) return;
  s.engine.seed(value);
}

void fixSeed(std::optional<uint32_t> value) {
  Source& s = source();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixed = value;
  if (value) s.engine.seed(*value);
}

std::optional<uint32_t> fixedSeed() {
  Source& s = source();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.fixed;
}

uint32_t next() {
  Source& s = source();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.engine());
}

int nextInt() { return static_cast<int>(next() % (static_cast<uint64_t>(RAND_MAX) + 1)); }

long nextLong() { return static_cast<long>(next() >> 1); }

double nextDouble() { return next() / 4294967296.0; }

uint32_t uniform(uint32_t bound) {
  if (bound == 0) return 0;
  // Rejects the short top range so every value is equally likely.
  uint32_t threshold = static_cast<uint32_t>(-bound) % bound;
  for (;;) {
    uint32_t r = next();
    if (r >= threshold) return r % bound;
  }
}

}  // namespace platform::random

extern "C" {
int platform_rand(void) { return platform::random::nextInt(); }
void platform_srand(unsigned int seed) { platform::random::seed(seed); }
long platform_random(void) { return platform::random::nextLong(); }
void platform_srandom(unsigned int seed) { platform::random::seed(seed); }
}
