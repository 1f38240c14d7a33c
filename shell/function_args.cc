#include "shell/function_args.h"

#include <memory>

#include "cli/arguments.h"

namespace vud {

namespace {

bool BeginsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

bool LooksLikeHostPath(const std::string& argument) {
  return BeginsWith(argument, "/") || BeginsWith(argument, "~") ||
         BeginsWith(argument, "./") || BeginsWith(argument, "../");
}

// True when the host has an entry of that name, or cannot say that it has
// none (it may not be searched): cd then answers for it.
bool HostHasEntry(Host* host, const std::string& path) {
  std::string absolute = path;
  if (!host->IsAbsolutePath(path)) {
    std::string working;
    if (!host->WorkingDirectory(&working)) return false;
    absolute = working + "/" + path;
  }
  HostError error;
  return host->OpenDirectory(absolute, &error) != nullptr ||
         error != HostError::kNotFound;
}

}  // namespace

std::string HostPathToEnter(Host* host, const std::vector<std::string>& args) {
  if (args.empty() || !LooksLikeHostPath(args[0])) return "";
  for (const std::string& argument : args)
    if (IsOption(argument)) return "";
  if (!HostHasEntry(host, args[0])) return "";
  return args[0][0] == '~' ? "./" + args[0] : args[0];
}

std::string WithoutTrailingSlash(std::string fragment) {
  if (fragment.empty() || fragment[0] == '/') return fragment;
  while (!fragment.empty() && fragment.back() == '/') fragment.pop_back();
  return fragment;
}

}  // namespace vud
