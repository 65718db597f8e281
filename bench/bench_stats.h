/*
 * Gathers one operation's timings and prints them as a table row; a quantile sorts the samples in
 * place, so reading one needs a non-const object.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Samples of one measured operation, in microseconds.
class Samples {
 public:
  void Add(std::chrono::steady_clock::duration d) {
    values_.push_back(std::chrono::duration<double, std::micro>(d).count());
  }
  double Percentile(double p) {
    std::sort(values_.begin(), values_.end());
    if (values_.empty()) return 0;
    // No interpolation: with four samples the median is index 2, and p = 100 gives 4, capped to 3.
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
