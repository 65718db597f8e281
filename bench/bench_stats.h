#pragma once

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Samples of one measured operation, in microseconds.
class Samples {
 public:
  void Add(std::chrono::steady_clock::duration d) {
    values_.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  void AddValue(double value) { values_.push_back(value); }
  double Percentile(double p) {
    std::sort(values_.begin(), values_.end());
    if (values_.empty()) return 0;
    const size_t at = std::min(values_.size() - 1, static_cast<size_t>(p / 100.0 * values_.size()));
    return values_[at];
  }
  double Median() { return Percentile(50); }
  size_t Count() const { return values_.size(); }

 private:
  std::vector<double> values_;
};

inline void PrintRow(const std::string& name, Samples& samples) {
  std::printf("  %-46s n=%-5zu median %9.1f us   p99 %9.1f us\n", name.c_str(), samples.Count(),
              samples.Median(), samples.Percentile(99));
}

// A goal line: the figure, its bound, and whether that figure keeps it, decided from the figure as
// printed so that the words never contradict the digits beside them.
enum class Bound { kAtMost, kAtLeast };
inline void PrintGoal(const std::string& what, double figure, Bound bound, double goal, const char* unit = "") {
  char printed[32];
  std::snprintf(printed, sizeof printed, "%.2f", figure);
  const double shown = std::strtod(printed, nullptr);
  const bool met = bound == Bound::kAtMost ? shown <= goal : shown >= goal;
  std::printf("  %s: %s%s (goal: %s %g%s): %s\n", what.c_str(), printed, unit,
              bound == Bound::kAtMost ? "at most" : "at least", goal, unit, met ? "met" : "missed");
}

// Says which cores the benchmark runs on: its figures mean something only on cores nothing else
// uses, which the bench target picks with taskset.
inline void PrintPinning(const char* program) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  std::string list;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &cores)) list += (list.empty() ? "" : ",") + std::to_string(core);
    }
  }
  const int count = CPU_COUNT(&cores);
  if (count <= 2) {
    std::printf("%s: pinned to core%s %s (taskset)\n", program, count == 1 ? "" : "s", list.c_str());
  } else {
    std::printf("%s: NOT pinned, free to run on %d cores; run it under taskset -c A,B on two quiet cores\n",
                program, count);
  }
}
