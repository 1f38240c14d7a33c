// The real host, but with a working directory and an environment of the
// test's own, so that tests in one process do not share them.
#ifndef VUD_TESTS_SUPPORT_TEST_HOST_H_
#define VUD_TESTS_SUPPORT_TEST_HOST_H_

#include <map>
#include <string>

#include "host/posix_host.h"

namespace vud {

class TestHost : public PosixHost {
 public:
  void set_working_directory(const std::string& path) { working_ = path; }
  void SetEnvironment(const std::string& name, const std::string& value) {
    environment_[name] = value;
  }
  bool WorkingDirectory(std::string* path) override {
    *path = working_;
    return !working_.empty();
  }
  const char* Environment(const char* name) override {
    auto found = environment_.find(name);
    return found == environment_.end() ? nullptr : found->second.c_str();
  }

 private:
  std::string working_;
  std::map<std::string, std::string> environment_;
};

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_TEST_HOST_H_
