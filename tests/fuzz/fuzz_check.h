// What the fuzz targets share: the check of a property, which aborts with
// the condition and its place, and the bytes of a file as a text-mode
// stream reads them back.
#ifndef VUD_TESTS_FUZZ_FUZZ_CHECK_H_
#define VUD_TESTS_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, \
                   __FILE__, __LINE__);                                \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

namespace vud {

// CR LF as one "\n".
inline std::string AsRead(std::string bytes) {
  for (size_t at; (at = bytes.find("\r\n")) != std::string::npos;)
    bytes.erase(at, 1);
  return bytes;
}

}  // namespace vud

#endif  // VUD_TESTS_FUZZ_FUZZ_CHECK_H_
