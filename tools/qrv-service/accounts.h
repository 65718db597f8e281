#pragma once

#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "fault.h"

namespace qrv_service {

struct Account {
  std::string email;
  std::string password;
  std::string token;
  Json::Value userId;  // a string or a number, answered as given
  std::string fullname;
  std::string firstname;
  std::string lastname;
  std::string avatar;
  std::optional<Fault> fault;  // applies to every answer about this account
};

class AccountBook {
 public:
  explicit AccountBook(std::vector<Account> accounts);

  const Account* FindByToken(const std::string& token) const;
  // The account that signs in with this e-mail address and password, both compared exactly.
  const Account* FindBySignIn(const std::string& email, const std::string& password) const;

 private:
  std::vector<Account> accounts_;
};

// Reads the accounts file, a JSON array of account objects; a bad file throws
// std::runtime_error saying which account and member is wrong.
AccountBook LoadAccounts(const std::string& path);
AccountBook ParseAccounts(const std::string& text);

}  // namespace qrv_service
