#include "install/locate.h"

#include <cstring>

#include "platform/fold.h"

namespace vud {

void LocateSibling(Platform* platform, const char* name, const char* sibling,
                   char located[kLocatedSize]) {
  located[0] = '\0';
  if (platform->DosSearchPath(SEARCH_CUR_DIRECTORY, "", name, located,
                              kLocatedSize) != NO_ERROR &&
      platform->DosSearchPath(SEARCH_ENVIRONMENT, "PATH", name, located,
                              kLocatedSize) != NO_ERROR)
    located[0] = '\0';
  FoldInPlace(located);
  char* last_backslash = std::strrchr(located, '\\');
  size_t directory_length =
      last_backslash != nullptr ? static_cast<size_t>(last_backslash - located) + 1
                                : 0;
  size_t sibling_length = std::strlen(sibling);
  if (directory_length + sibling_length >= kLocatedSize) directory_length = 0;
  std::memcpy(located + directory_length, sibling, sibling_length + 1);
}

}  // namespace vud
