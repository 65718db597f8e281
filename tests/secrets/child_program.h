#pragma once

// A program started by a test with extra environment, its standard output and error on one
// pipe that the test reads with a bound; ended and waited for when the object goes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace secrets_test {

class ChildProgram {
 public:
  // env: NAME=value texts that add to or replace the test's own environment.
  ChildProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    std::vector<std::string> environment = env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('=') + 1);
      bool replaced = false;
      for (const std::string& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
      if (!replaced) environment.push_back(text);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    const int spawned = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, Pointers(argv).data(),
                                    Pointers(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~ChildProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(output_);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Reads until the output holds the text; false when it ends or the bound passes first.
  bool WaitForText(const std::string& text, std::chrono::milliseconds bound) {
    return ReadUntil([&] { return text_.find(text) != std::string::npos; }, bound);
  }
  // Reads to the end of the output and waits for the program, within the bound.
  bool WaitForEnd(std::chrono::milliseconds bound) {
    if (!ReadUntil([&] { return eof_; }, bound)) return false;
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return true;
  }
  // What was read so far.
  const std::string& Output() const { return text_; }
  pid_t Pid() const { return pid_; }

 private:
  static std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
  }
  template <typename Done>
  bool ReadUntil(Done done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (eof_ || left.count() <= 0) return false;
      pollfd ready{output_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(output_, buffer, sizeof buffer);
      if (count <= 0) {
        eof_ = true;
      } else {
        text_.append(buffer, static_cast<size_t>(count));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
  bool eof_ = false;
};

}  // namespace secrets_test
