#include "base/byte_search.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define VUD_X86_VECTORS 1
#else
#define VUD_X86_VECTORS 0
#endif

// The C library of GNU has asked the processor what it has before the
// program starts; asking it again costs time at every start, the more on a
// virtual machine. (Its header is C that clang does not take as C++.)
#if VUD_X86_VECTORS && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VUD_HAS_AVX2() CPU_FEATURE_ACTIVE(AVX2)
#elif VUD_X86_VECTORS
#define VUD_HAS_AVX2() __builtin_cpu_supports("avx2")
#endif

namespace vud {

namespace {

// The bytes of folded directory paths, the most common first, as counted
// over tens of thousands of real ones (system and home trees); a byte not
// listed is rarer than all of these. The carriage return and the line feed
// end every line of an index; "\x80" stands for every byte outside ASCII,
// the bytes of names in UTF-8. No letter A to Z is listed: folded text has
// none.
constexpr char kCommonFirst[] =
    "\\eosrlaictndupmgb_-hkfy\r\nv2.x1w3604j85qz97\x80 @+,~()'&#=!$%;[]{}^`";

constexpr std::array<unsigned char, 256> MakeRanks() {
  std::array<unsigned char, 256> ranks{};
  constexpr size_t count = sizeof kCommonFirst - 1;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char rank =
        static_cast<unsigned char>(255 - i * 254 / count);
    const unsigned char byte = static_cast<unsigned char>(kCommonFirst[i]);
    if (byte != 0x80) {
      ranks[byte] = rank;
      continue;
    }
    for (unsigned other = 0x80; other < 0x100; ++other) ranks[other] = rank;
  }
  return ranks;
}

constexpr std::array<unsigned char, 256> kRanks = MakeRanks();

bool Matches(const Needle& needle, const char* at) {
  return std::memcmp(at, needle.bytes(), needle.length()) == 0;
}

const char* FindEmpty(const Needle&, const char* data, size_t) { return data; }

const char* FindByte(const Needle& needle, const char* data, size_t size) {
  return static_cast<const char*>(std::memchr(data, needle.bytes()[0], size));
}

// One place at a time, from `at` on: for the last few places of a buffer.
const char* FindPairFrom(const Needle& needle, const char* data, size_t places,
                         size_t at) {
  const char rare = needle.bytes()[needle.rare()];
  const char other = needle.bytes()[needle.other()];
  for (; at < places; ++at)
    if (data[at + needle.rare()] == rare &&
        data[at + needle.other()] == other && Matches(needle, data + at))
      return data + at;
  return nullptr;
}

// The places of a buffer that the needle can begin at, or 0.
size_t PlacesIn(const Needle& needle, size_t size) {
  return size >= needle.length() ? size - needle.length() + 1 : 0;
}

// Sixteen places at a time in vectors of the compiler's own, which it
// builds from whatever the processor has.
using Portable = unsigned char __attribute__((vector_size(16)));

// The places from `at` on where both filter bytes are, as bytes of 0xff.
Portable PortablePlaces(const char* at, size_t rare, size_t other,
                        Portable want_rare, Portable want_other) {
  Portable at_rare, at_other;
  std::memcpy(&at_rare, at + rare, sizeof at_rare);
  std::memcpy(&at_other, at + other, sizeof at_other);
  return (at_rare == want_rare) & (at_other == want_other);
}

bool AnyOf(Portable places) {
  uint64_t halves[2];
  std::memcpy(halves, &places, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Sixty-four places a round, four vectors of 16, tested together first.
const char* FindPairPortable(const Needle& needle, const char* data,
                             size_t size) {
  const size_t places = PlacesIn(needle, size);
  const size_t rare = needle.rare(), other = needle.other();
  Portable want_rare, want_other;
  std::memset(&want_rare, needle.bytes()[rare], sizeof want_rare);
  std::memset(&want_other, needle.bytes()[other], sizeof want_other);
  size_t at = 0;
  for (; at + 64 <= places; at += 64) {
    Portable found[4];
    for (size_t k = 0; k < 4; ++k)
      found[k] = PortablePlaces(data + at + 16 * k, rare, other, want_rare,
                                want_other);
    if (!AnyOf(found[0] | found[1] | found[2] | found[3])) continue;
    for (size_t k = 0; k < 4; ++k) {
      if (!AnyOf(found[k])) continue;
      for (size_t i = 0; i < 16; ++i)
        if (found[k][i] != 0 && Matches(needle, data + at + 16 * k + i))
          return data + at + 16 * k + i;
    }
  }
  return FindPairFrom(needle, data, places, at);
}

#if VUD_X86_VECTORS

// The candidates among the places `mask` marks from `at` on, in order: the
// first where the whole needle is, or null.
const char* FirstMatch(const Needle& needle, const char* at, uint64_t mask) {
  for (; mask != 0; mask &= mask - 1) {
    const char* place = at + __builtin_ctzll(mask);
    if (Matches(needle, place)) return place;
  }
  return nullptr;
}

// The two filter bytes of a needle: where they stand in it, and each in
// every lane of a vector.
struct Sse2Filter {
  size_t rare, other;
  __m128i want_rare, want_other;
};

Sse2Filter Sse2FilterOf(const Needle& needle) {
  return {needle.rare(), needle.other(),
          _mm_set1_epi8(needle.bytes()[needle.rare()]),
          _mm_set1_epi8(needle.bytes()[needle.other()])};
}

__m128i Load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The places from `at` on where both filter bytes are, as bytes of 0xff.
__m128i Sse2Places(const char* at, const Sse2Filter& filter) {
  __m128i rare = _mm_cmpeq_epi8(Load16(at + filter.rare), filter.want_rare);
  return _mm_and_si128(
      rare, _mm_cmpeq_epi8(Load16(at + filter.other), filter.want_other));
}

uint32_t Sse2Mask(__m128i places) {
  return static_cast<uint32_t>(_mm_movemask_epi8(places));
}

// The 64 places from `base` on where both filter bytes are, a bit each:
// four vectors of 16, tested together first.
uint64_t Sse2Places64(const char* base, const Sse2Filter& filter) {
  __m128i a = Sse2Places(base, filter), b = Sse2Places(base + 16, filter);
  __m128i c = Sse2Places(base + 32, filter), d = Sse2Places(base + 48, filter);
  if (Sse2Mask(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0)
    return 0;
  return Sse2Mask(a) | Sse2Mask(b) << 16 |
         static_cast<uint64_t>(Sse2Mask(c)) << 32 |
         static_cast<uint64_t>(Sse2Mask(d)) << 48;
}

const char* FindPairSse2(const Needle& needle, const char* data, size_t size) {
  const size_t places = PlacesIn(needle, size);
  const Sse2Filter filter = Sse2FilterOf(needle);
  size_t at = 0;
  for (; at + 64 <= places; at += 64) {
    uint64_t mask = Sse2Places64(data + at, filter);
    if (mask == 0) continue;
    if (const char* found = FirstMatch(needle, data + at, mask)) return found;
  }
  for (; at + 16 <= places; at += 16) {
    uint32_t mask = Sse2Mask(Sse2Places(data + at, filter));
    if (const char* found = FirstMatch(needle, data + at, mask)) return found;
  }
  if (at == places || places < 16)
    return FindPairFrom(needle, data, places, at);
  // The last places, in one vector that ends at the last place; those
  // before `at` were tested already.
  const size_t last = places - 16;
  uint32_t mask = Sse2Mask(Sse2Places(data + last, filter));
  return FirstMatch(needle, data + last, mask & (~0u << (at - last)));
}

struct Avx2Filter {
  size_t rare, other;
  __m256i want_rare, want_other;
};

__attribute__((target("avx2"))) Avx2Filter Avx2FilterOf(const Needle& needle) {
  return {needle.rare(), needle.other(),
          _mm256_set1_epi8(needle.bytes()[needle.rare()]),
          _mm256_set1_epi8(needle.bytes()[needle.other()])};
}

__attribute__((target("avx2"))) __m256i Load32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) __m256i Avx2Places(
    const char* at, const Avx2Filter& filter) {
  __m256i rare = _mm256_cmpeq_epi8(Load32(at + filter.rare), filter.want_rare);
  return _mm256_and_si256(
      rare, _mm256_cmpeq_epi8(Load32(at + filter.other), filter.want_other));
}

__attribute__((target("avx2"))) uint32_t Avx2Mask(__m256i places) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(places));
}

// The first match among the 128 places from `base` on: four vectors of 32
// tested together first, then the whole needle where both filter bytes are.
__attribute__((target("avx2"))) const char* Avx2Match128(
    const Needle& needle, const char* base, const Avx2Filter& filter) {
  __m256i a = Avx2Places(base, filter), b = Avx2Places(base + 32, filter);
  __m256i c = Avx2Places(base + 64, filter), d = Avx2Places(base + 96, filter);
  __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
  if (_mm256_testz_si256(any, any)) return nullptr;
  uint64_t low = Avx2Mask(a) | static_cast<uint64_t>(Avx2Mask(b)) << 32;
  if (const char* found = FirstMatch(needle, base, low)) return found;
  uint64_t high = Avx2Mask(c) | static_cast<uint64_t>(Avx2Mask(d)) << 32;
  return FirstMatch(needle, base + 64, high);
}

__attribute__((target("avx2"))) const char* FindPairAvx2(const Needle& needle,
                                                         const char* data,
                                                         size_t size) {
  const size_t places = PlacesIn(needle, size);
  const Avx2Filter filter = Avx2FilterOf(needle);
  size_t at = 0;
  for (; at + 128 <= places; at += 128) {
    const char* found = Avx2Match128(needle, data + at, filter);
    if (found != nullptr) return found;
  }
  for (; at + 32 <= places; at += 32) {
    uint32_t mask = Avx2Mask(Avx2Places(data + at, filter));
    if (const char* found = FirstMatch(needle, data + at, mask)) return found;
  }
  if (at == places) return nullptr;
  if (places < 32) return FindPairSse2(needle, data + at, size - at);
  const size_t last = places - 32;
  uint32_t mask = Avx2Mask(Avx2Places(data + last, filter));
  return FirstMatch(needle, data + last, mask & (~0u << (at - last)));
}

#endif  // VUD_X86_VECTORS

// The position of the rarest byte of the needle other than at `taken`; of
// equally rare ones, one that differs from the byte at `taken`, which tells
// more places apart.
size_t RarestBut(const char* bytes, size_t length, size_t taken) {
  size_t best = taken;
  for (size_t i = 0; i < length; ++i) {
    if (i == taken) continue;
    unsigned rank = ByteRank(static_cast<unsigned char>(bytes[i]));
    if (best == taken) {
      best = i;
      continue;
    }
    unsigned best_rank = ByteRank(static_cast<unsigned char>(bytes[best]));
    bool differs = taken < length && bytes[i] != bytes[taken];
    bool best_differs = taken < length && bytes[best] != bytes[taken];
    if (rank < best_rank || (rank == best_rank && differs && !best_differs))
      best = i;
  }
  return best;
}

}  // namespace

unsigned ByteRank(unsigned char byte) { return kRanks[byte]; }

bool Runs(VectorWidth width) {
  switch (width) {
    case VectorWidth::kPortable:
      return true;
#if VUD_X86_VECTORS
    case VectorWidth::kSse2:
      return true;
    case VectorWidth::kAvx2:
      return VUD_HAS_AVX2();
#endif
    default:
      return false;
  }
}

VectorWidth BestVectorWidth() {
  if (Runs(VectorWidth::kAvx2)) return VectorWidth::kAvx2;
  if (Runs(VectorWidth::kSse2)) return VectorWidth::kSse2;
  return VectorWidth::kPortable;
}

Needle::Needle(const char* bytes, size_t length, VectorWidth width)
    : bytes_(bytes), length_(length) {
  if (length == 0) {
    find_ = FindEmpty;
    return;
  }
  if (length == 1) {
    find_ = FindByte;
    return;
  }
  rare_ = RarestBut(bytes, length, length);
  other_ = RarestBut(bytes, length, rare_);
  find_ = FindPairPortable;
#if VUD_X86_VECTORS
  if (width == VectorWidth::kSse2) find_ = FindPairSse2;
  if (width == VectorWidth::kAvx2) find_ = FindPairAvx2;
#else
  (void)width;
#endif
}

}  // namespace vud
