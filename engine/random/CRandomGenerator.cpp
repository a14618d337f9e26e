#include "engine/random/CRandomGenerator.h"

float CRandomGenerator::RandFloat() { return static_cast<float>(Rand()) * (1.0f / 2147483648.0f); }

// The re-entrant generator of the C library (three steps of its linear
// congruential generator, 11 + 10 + 10 bits), written out here so that the
// sequence does not depend on which C library the program runs on and no
// shared C-library state is touched.
int CTrivialRandomGenerator::Rand() {
  unsigned next = m_State;
  next = next * 1103515245u + 12345u;
  unsigned result = (next / 65536u) % 2048u;
  next = next * 1103515245u + 12345u;
  result = (result << 10) ^ ((next / 65536u) % 1024u);
  next = next * 1103515245u + 12345u;
  result = (result << 10) ^ ((next / 65536u) % 1024u);
  m_State = next;
  return static_cast<int>(result);
}

constinit CTrivialRandomGenerator g_RandomGenerator(12345);
