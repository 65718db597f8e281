#pragma once

#include <cstdint>
#include <string>

#include "quorvault/login_plugin.h"

// The plug-in as a host sees it: a library loaded at run time and its exports.
class PluginLibrary {
 public:
  explicit PluginLibrary(const std::string& path);
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  decltype(&QRV_InitLoginDLL) InitLoginDLL = nullptr;
  decltype(&QRV_ReleaseLoginDLL) ReleaseLoginDLL = nullptr;
  decltype(&QRV_AutoLoginAsync) AutoLoginAsync = nullptr;
  decltype(&QRV_CancelAutoLogin) CancelAutoLogin = nullptr;
  decltype(&QRV_IsLogin) IsLogin = nullptr;
  decltype(&QRV_ShowLoginDialog) ShowLoginDialog = nullptr;
  decltype(&QRV_ShowNormalLoginDialog) ShowNormalLoginDialog = nullptr;

 private:
  void* handle_ = nullptr;
};
