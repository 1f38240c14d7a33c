// The seeded generator of the benchmarks' data: splitmix64, small, fast and
// the same on every machine and library, so that a seed always gives the
// same tree or index.
#ifndef VUD_BENCH_RANDOM_H_
#define VUD_BENCH_RANDOM_H_

#include <cstddef>
#include <cstdint>

namespace vud {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A whole number from 0 to n - 1.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // A number from `low` to `high`, both included.
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<size_t>(high - low + 1)));
  }
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }

 private:
  uint64_t state_;
};

}  // namespace vud

#endif  // VUD_BENCH_RANDOM_H_
