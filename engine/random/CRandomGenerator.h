#pragma once
// The engine's random-number interface. Nothing in the game draws from it yet;
// it is kept so engine code has one seedable source apart from the game's.

class CRandomGenerator {
 public:
  virtual ~CRandomGenerator() = default;
  virtual void SetSeed(unsigned seed) = 0;
  // 0 .. 2^31 - 1.
  virtual int Rand() = 0;
  // Rand() scaled by 2^-31 in single precision: [0, 1]. The top 63 values of
  // Rand() round up to exactly 1.0 in float, so 1.0 is a possible result.
  virtual float RandFloat();
};

// A generator that owns its whole state, so two of them with the same seed
// repeat each other whatever else in the process draws random numbers.
class CTrivialRandomGenerator : public CRandomGenerator {
 public:
  constexpr explicit CTrivialRandomGenerator(unsigned seed) : m_State(seed) {}
  void SetSeed(unsigned seed) override { m_State = seed; }
  int Rand() override;

  unsigned State() const { return m_State; }

 private:
  unsigned m_State;
};

// The process-wide generator, seeded with 12345 before main runs.
extern CTrivialRandomGenerator g_RandomGenerator;
