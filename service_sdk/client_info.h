#pragma once

#include <array>
#include <string>

#include "common/sdk_functions.h"
#include "quorvault/login_plugin.h"

// The client identification block handed to the service SDK library: al, "2.0.0.0", an in
// UTF-8, av. It owns its texts, so the pointers stay valid for the object's life.
class ClientInfo {
 public:
  explicit ClientInfo(const HostContext& context);
  ClientInfo(const ClientInfo&) = delete;
  ClientInfo& operator=(const ClientInfo&) = delete;

  // The recorded-host lookup names the client by its registry key instead.
  void ReplaceNameAndVersion(std::string name, std::string version);

  QrvClientInfo Block() const { return pointers_.data(); }
  const std::string& Entry(size_t index) const { return texts_.at(index); }

 private:
  void Point();

  std::array<std::string, 4> texts_;
  std::array<const char*, 4> pointers_{};
};

// The first of an, av and al that holds a control character ("an", "av" or "al"), or null: they
// travel unescaped in a header line and a query, where a line break would add a header of the
// host's choosing.
const char* ClientTextWithControlCharacter(const HostContext& context);

// "Content-type: application/json\r\nX-quorvault-UA:al(..);av(..);an(..);cv(1.0.0.0)"
std::wstring ClientHeaderBlock(const HostContext& context);
// "?al=..&an=..&av=..&cv=1.0.0.0", values inserted as they are.
std::wstring ClientQuery(const HostContext& context);
