/*
 * Opens a file through the platform, writes the text and closes it, noting any failure in the run.
 */
#include "install/whole_file.h"

#include <memory>

namespace vud {

bool WriteWholeFile(RunState* state, const char* name, FileAccess access,
                    const std::string& text) {
  std::unique_ptr<TextFile> file = state->platform->OpenText(name, access);
  if (file == nullptr) {
    NoteNotWritten(state, state->platform->last_failure());
    return false;
  }
  file->Write(text.data(), text.size());
  // Success is judged here, once everything was handed over.
  if (file->Close()) return true;
  NoteNotWritten(state, file->failure());
  return false;
}

}  // namespace vud
