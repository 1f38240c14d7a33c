/*
 * Holds the program's fixed texts and the one loop that prints them. Each text is an array of
 * string pieces closed by a null pointer, and the printer writes the pieces in order until it
 * meets that null, so a text can grow or shrink without a count to keep in step.
 */
#include "cli/screens.h"

namespace vud {

// The extern declarations in the header give these const arrays external linkage; without that
// include they would be private to this source and callers would not link. The version in the
// first piece is written out apart from kVersion, so a new version has to change both.
const char* const kUsageScreen[] = {
    "\n\n\n\n\n\n\n\nVUD version 1.1 usage:\n\n",
    "  VUD directory-substring         - seek out and travel to this directory\n",
    "  VUD /rescan[:disk[s] | ALL]     - rescan specified drive[s]\n",
    "  VUD /rescan                     - will rescan currently logged drive\n",
    "  VUD /rescan:CDEF                  -- will rescan drives CDEF\n",
    "      /rescan:ALL                   -- will rescan all fixed disks\n",
    "  VUD /include:CDEFG              - use disk[s] CDEFG for search path\n",
    "  VUD /warranty                   - display warranty information\n",
    "  VUD /license                    - display license information\n",
    // The maker's notice.
    "\nVUD is copyright (c) 2026 the VUD developers; MIT licence, see /license.\n",
    "Its companion vud-handoff sets up the vud command in ten shells, bash\n",
    "to xonsh, and takes your shell to the directory that VUD found.\n\n",
    "Both come with the VUD sources and install together: make install.\n\n",
    "To reach the VUD developers, file an issue in the project's tracker;\n",
    "every report is read there and answered.\n\n\n",
    nullptr,
};

// Shown when the warranty flag is set and neither rescan nor include is; it also goes before the
// licence when both are asked for.
const char* const kWarrantyScreen[] = {
    "\n",
    "VUD is provided \"as is\", without warranty or condition of any kind,\n",
    "express or implied, including but not limited to the implied warranties\n",
    "or conditions of merchantability and of fitness for a particular purpose.\n",
    "The whole risk as to the quality and performance of VUD stays with you.\n",
    "In no event shall the VUD developers be liable to you for lost profits\n",
    "or lost savings, or for any incidental, indirect, economic or\n",
    "consequential damages arising out of the use of VUD or the inability to\n",
    "use it, even if they have been advised of the possibility of such\n",
    "damages, nor for any damages claimed on the basis of claims by others.\n",
    nullptr,
};

// Where two literals follow each other with no comma, the compiler joins them into one piece:
// "obtaining a " and "copy" print as one line. A comma dropped by accident joins pieces just as
// silently, and before the closing nullptr it would not compile.
const char* const kLicenseScreen[] = {
    "\n",
    "MIT License\n",
    "\n",
    "Copyright (c) 2026 the VUD developers\n",
    "\n",
    "Permission is hereby granted, free of charge, to any person obtaining a "
    "copy\n",
    "of this software and associated documentation files (the \"Software\"), "
    "to deal\n",
    "in the Software without restriction, including without limitation the "
    "rights\n",
    "to use, copy, modify, merge, publish, distribute, sublicense, and/or "
    "sell\n",
    "copies of the Software, and to permit persons to whom the Software is\n",
    "furnished to do so, subject to the following conditions:\n",
    "\n",
    "The above copyright notice and this permission notice shall be included "
    "in all\n",
    "copies or substantial portions of the Software.\n",
    "\n",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, "
    "EXPRESS OR\n",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF "
    "MERCHANTABILITY,\n",
    "FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL "
    "THE\n",
    "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER\n",
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING "
    "FROM,\n",
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS "
    "IN THE\n",
    "SOFTWARE.\n",
    nullptr,
};

// Write errors are not reported here; they stay in the stream's error flag, which main tests with
// ferror once the run is over.
void PrintScreen(std::FILE* out, const char* const* screen) {
  // fputs adds no newline, so each piece carries its own, and it reads no format, so a percent
  // sign in a text would print as it stands. The null is tested before each write, so a list
  // holding only the null prints nothing.
  for (; *screen != nullptr; ++screen) std::fputs(*screen, out);
}

}  // namespace vud
