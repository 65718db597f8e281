#pragma once

#include <stdexcept>
#include <string>

// The plug-in's one exception: a kind ("error" for every raise) and a fixed English message.
class PluginException : public std::logic_error {
 public:
  PluginException(const std::string& kind, const std::string& message);

  const std::string& kind() const noexcept { return kind_; }

 private:
  std::string kind_;
};

// Every raise of the plug-in uses the kind "error".
[[noreturn]] void RaiseError(const std::string& message);
