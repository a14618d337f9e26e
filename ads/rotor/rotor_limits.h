#pragma once
// Every bound the mediation puts on what its servers send and on how often it
// asks them, in one place. The classes name them again where they use them; a
// new bound joins here.

#include <cstddef>

namespace rotor::limits {

// A reply (a configuration, a house ad, its picture): larger ones fail the load.
inline constexpr size_t kMaxFetchBytes = 8u << 20;

// The rations read from one configuration (the rest are never tried): each is
// one ad request of a request cycle when the ones before it fail.
inline constexpr size_t kMaxRations = 32;

// A configuration that could not be had or used, three fetches in a row, is
// asked for again after this wait, doubled after each such round up to the
// longest.
inline constexpr double kConfigRetrySeconds = 60;
inline constexpr double kConfigRetryMaxSeconds = 30 * 60;

}  // namespace rotor::limits
