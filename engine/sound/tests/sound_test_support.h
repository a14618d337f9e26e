#pragma once
// Clips written for the sound engine's tests, and mixing on demand.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace sound_test {

// Writes the test clips into `dir`:
//   tone.caf        0.3 s, 16-bit little-endian mono
//   tone8.caf       0.3 s, 8-bit mono
//   stereo.caf      0.3 s, 16-bit little-endian stereo
//   big16.caf       16-bit big-endian (refused)
//   wide24.caf      24-bit little-endian (no buffer format)
//   notsound.caf    text
//   short_loop.wav  0.4 s steady tone (held whole, one buffer)
//   long_loop.wav   2.0 s steady tone (streamed in half-second buffers)
//   song.mp3        1.5 s steady tone
void writeClips(const std::filesystem::path& dir);

// Mixes `seconds` of the loopback output in 20 ms steps, letting the music
// queues collect played buffers after each step (or running `afterStep`
// instead); returns the RMS of every 10 ms.
std::vector<double> play(double seconds, const std::function<void()>& afterStep = nullptr);
int loudWindows(const std::vector<double>& windows, size_t from = 0, size_t to = SIZE_MAX);
constexpr double kLoud = 300;

}  // namespace sound_test
