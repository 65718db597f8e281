#pragma once

// What the test process itself looks like from outside: its resident memory and its threads.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace reliability_test {

inline std::uint64_t ResidentBytes() {
  std::uint64_t size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

inline std::set<int> ThreadIds() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

// The threads GLib starts the first time the desktop's proxy is asked (its worker context, the
// settings' worker, its thread pool) and keeps for the process's life.
inline std::set<int> GlibThreadIds() {
  std::set<int> ids;
  for (const int id : ThreadIds()) {
    std::string name;
    std::getline(std::ifstream("/proc/self/task/" + std::to_string(id) + "/comm"), name);
    if (name == "gmain" || name == "gdbus" || name == "dconf worker" || name.rfind("pool", 0) == 0) ids.insert(id);
  }
  return ids;
}

inline int CurrentThreadId() { return static_cast<int>(::gettid()); }

}  // namespace reliability_test
