// The fixed screens: usage, warranty and licence, each a list of strings
// printed one after another to standard output.
#ifndef VUD_CLI_SCREENS_H_
#define VUD_CLI_SCREENS_H_

#include <cstdio>

namespace vud {

// The version, as the usage screen names it.
constexpr char kVersion[] = "1.1";

// Each list ends with a null pointer.
extern const char* const kUsageScreen[];
extern const char* const kWarrantyScreen[];
extern const char* const kLicenseScreen[];

void PrintScreen(std::FILE* out, const char* const* screen);

}  // namespace vud

#endif  // VUD_CLI_SCREENS_H_
