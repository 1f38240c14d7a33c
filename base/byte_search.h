// The search for a run of bytes in a buffer, at the speed of memory: a
// first filter tests many places at once for the two bytes of the needle
// that are rarest in path text, and only where both agree is the whole
// needle compared. The vectors are as wide as the processor running the
// program has them, chosen when a needle is made.
#ifndef VUD_PLATFORM_BYTE_SEARCH_H_
#define VUD_PLATFORM_BYTE_SEARCH_H_

#include <cstddef>

namespace vud {

// How a needle's first filter tests the places: a portable path for any
// processor, and on x86-64 the 16-byte vectors every such processor has and
// the 32-byte ones where it has them.
enum class VectorWidth { kPortable, kSse2, kAvx2 };

// The widest kind that this processor runs.
VectorWidth BestVectorWidth();
// True when this processor runs `width`.
bool Runs(VectorWidth width);

// How common a byte is in folded path text: 0 for the rarest, up to 255 for
// the backslash.
unsigned ByteRank(unsigned char byte);

class Needle {
 public:
  // The bytes are not copied: they must outlive the needle.
  Needle(const char* bytes, size_t length)
      : Needle(bytes, length, BestVectorWidth()) {}
  // With the first filter of the given kind, which this processor must run.
  Needle(const char* bytes, size_t length, VectorWidth width);

  const char* bytes() const { return bytes_; }
  size_t length() const { return length_; }
  // The positions in the needle of the two bytes that the filter tests; the
  // same position twice for a needle of one byte.
  size_t rare() const { return rare_; }
  size_t other() const { return other_; }

  // The first place in [data, data + size) where the needle begins, or
  // null. The empty needle is found at `data`.
  const char* FindIn(const char* data, size_t size) const {
    return find_(*this, data, size);
  }

 private:
  using Finder = const char* (*)(const Needle&, const char*, size_t);

  const char* bytes_;
  size_t length_;
  size_t rare_ = 0;
  size_t other_ = 0;
  Finder find_;
};

}  // namespace vud

#endif  // VUD_PLATFORM_BYTE_SEARCH_H_
