// What became of a file that a run had to write or read: one shape each, so
// that "not there" stays apart from "the host failed" wherever it matters.
#ifndef VUD_INSTALL_FILE_RESULT_H_
#define VUD_INSTALL_FILE_RESULT_H_

namespace vud {

enum class WriteResult {
  kWritten,     // written whole and closed
  kNotWritten,  // refused or failed; the reason is among the run's problems
  kNoPlace,     // there was nowhere to put it, and nothing was written, which
                // is no failure
};

// True when the run failed to write a file it had to.
inline bool Failed(WriteResult result) {
  return result == WriteResult::kNotWritten;
}

enum class ReadResult {
  kRead,     // read to its end
  kMissing,  // not there: no such file, or no directory to hold it
  kFailed,   // there, but the host refused or failed to read it
};

}  // namespace vud

#endif  // VUD_INSTALL_FILE_RESULT_H_
