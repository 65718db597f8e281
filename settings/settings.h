#pragma once

#include <array>
#include <string>

// Where the key and IV that protect the remembered token and password come from: the settings
// file's credentialKey and credentialIv, or a random pair per user kept in the Secret Service.
enum class CredentialKeySource { kSettings, kSecretService };

// The plug-in's settings file: the one QRV_SETTINGS names, else quorvault-login.json beside the
// library. Kept once read; a missing or malformed file raises PluginException, never falling
// back to other values, and is read again the next time the settings are asked for.
struct Settings {
  std::wstring configServer;
  std::wstring webServiceServer;
  std::wstring authServer;
  std::array<unsigned char, 16> credentialKey{};
  std::array<unsigned char, 16> credentialIv{};
  CredentialKeySource credentialKeySource = CredentialKeySource::kSettings;
};

const Settings& PluginSettings();

// Parses a settings document; raises PluginException naming the first member that is wrong.
Settings ParseSettings(const std::string& json);
