#pragma once
// The process's one source of game randomness. Code that would call the C
// library's rand()/srand()/random()/srandom() calls the platform_ versions, so a
// run can be made repeatable: fixSeed() (or the environment variable
// BOWLING_RANDOM_SEED) pins the sequence and makes later seed() calls, such as
// a game's srand(time(0)), have no effect.
// Not for secrets: see platform/crypto for that.

#include <cstdint>
#include <optional>

namespace platform::random {

// Restarts the sequence (ignored while a fixed seed is in force).
void seed(uint32_t value);
// Pins the sequence to `value` (restarting it); nullopt lifts the pin without
// changing the current state.
void fixSeed(std::optional<uint32_t> value);
std::optional<uint32_t> fixedSeed();

// 32 random bits.
uint32_t next();
// 0 .. RAND_MAX, as rand() gives.
int nextInt();
// 0 .. 2^31 - 1, as random() gives.
long nextLong();
// [0, 1).
double nextDouble();
// [0, bound); 0 when bound is 0. Unbiased.
uint32_t uniform(uint32_t bound);

}  // namespace platform::random

extern "C" {
int platform_rand(void);
void platform_srand(unsigned int seed);
long platform_random(void);
void platform_srandom(unsigned int seed);
}
