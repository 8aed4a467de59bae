#pragma once
// The random draws the script makers use.

#include <cstdint>
#include <random>

namespace airs {

// Draws from a generator the same way on every platform (std distributions may differ).
struct Dice {
    explicit Dice(uint64_t seed) : engine(seed) {}
    int64_t below(int64_t n) { return n <= 0 ? 0 : int64_t(engine() % uint64_t(n)); }
    int64_t between(int64_t lo, int64_t hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    std::mt19937_64 engine;
};

} // namespace airs
