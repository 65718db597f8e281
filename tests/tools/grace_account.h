#pragma once

#include <cstdint>

#include "tools/qrv-service/launcher/local_service.h"

// A second account beside the launcher's default one: a numeric user id and no full name, so
// the profile's name comes from its two parts.
inline qrv_test::ServiceAccount GraceAccount() {
  qrv_test::ServiceAccount account;
  account.email = "grace@example.test";
  account.password = "grace-password";
  account.token = "token-grace";
  account.userId = std::int64_t{4242};
  account.fullname = "";
  account.firstname = "Grace";
  account.lastname = "Hopper";
  account.avatar = "https://avatars.example.test/grace.png";
  return account;
}
