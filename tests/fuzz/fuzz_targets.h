// The fuzz targets: each takes any bytes, drives one reader of outside input
// over an in-memory host, and aborts when a property that must hold fails.
// libFuzzer calls them through the *_fuzz.cc entry points; the regression
// test replays the seed corpora and every input that ever crashed them.
#ifndef VUD_TESTS_FUZZ_FUZZ_TARGETS_H_
#define VUD_TESTS_FUZZ_FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>

namespace vud {

// The bytes are a settings file "vud.env".
void FuzzSettingsReader(const uint8_t* data, size_t size);
// The bytes are an argument vector, arguments separated by zero bytes; the
// whole program runs on it.
void FuzzCommandLine(const uint8_t* data, size_t size);
// The bytes are a fragment, a zero byte, the current directory below the
// root ("apps/editor"), a zero byte, and the index of the drive.
void FuzzSeek(const uint8_t* data, size_t size);
// The bytes are a hand-off script, and, after zero bytes, a fragment and
// the index of drive C: the script is followed as it stands, and then left
// over from an earlier run while a jump for the fragment runs.
void FuzzHandOffRunner(const uint8_t* data, size_t size);
// The same bytes over a real tree with links in and out of its drives, the
// index being that of each drive.
void FuzzHandOffReach(const uint8_t* data, size_t size);

// The bytes are a fragment's choice and a tree whose siblings fold alike:
// repeated jumps for the fragment visit each of its directories once.
void FuzzAlikeCycle(const uint8_t* data, size_t size);

// The bytes are an index, the current directory, a fragment (each ended by
// a zero byte) and the keys typed into the picker over them.
void FuzzPick(const uint8_t* data, size_t size);
// The bytes are a query typed into the picker, a drive's directory and an
// index line (each ended by a zero byte), and a second query.
void FuzzPickQuery(const uint8_t* data, size_t size);

}  // namespace vud

#endif  // VUD_TESTS_FUZZ_FUZZ_TARGETS_H_
