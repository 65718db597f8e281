#pragma once

// Everything the process writes to its standard output and error, child processes started
// meanwhile included, goes to a file while this lives.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace test_support {

class CapturedOutput {
 public:
  explicit CapturedOutput(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(nullptr);
    const int target = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) throw std::runtime_error("cannot open " + file_.string());
    for (int fd : {1, 2}) {
      saved_[fd - 1] = ::dup(fd);
      ::dup2(target, fd);
    }
    ::close(target);
  }
  ~CapturedOutput() { Restore(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture and answers what was written.
  std::string Finish() {
    Restore();
    std::ostringstream text;
    text << std::ifstream(file_, std::ios::binary).rdbuf();
    return text.str();
  }

 private:
  void Restore() {
    std::fflush(nullptr);
    for (int fd : {1, 2}) {
      if (saved_[fd - 1] < 0) continue;
      ::dup2(saved_[fd - 1], fd);
      ::close(saved_[fd - 1]);
      saved_[fd - 1] = -1;
    }
  }

  std::filesystem::path file_;
  int saved_[2] = {-1, -1};
};

}  // namespace test_support
