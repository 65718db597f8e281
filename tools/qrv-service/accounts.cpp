/*
 * Reads accounts from JSON and finds them by token or by sign-in. LoadAccounts passes the file's
 * text to ParseAccounts, which builds each Account with ReadAccount. One bad entry rejects the
 * whole array, so a parsed book has non-empty tokens, each used once. The find methods return null
 * or a pointer into the book's own vector, so the book must outlive that pointer.
 */
#include "accounts.h"

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "json_text.h"

namespace qrv_service {

namespace {

std::string ReadText(const Json::Value& account, const char* member) {
  const Json::Value& value = account[member];
  // An absent member reads as null, so leaving it out and writing null both give empty text.
  if (value.isNull()) return {};
  if (!value.isString()) throw std::invalid_argument(std::string(member) + " is not a string");
  return value.asString();
}

Account ReadAccount(const Json::Value& value) {
  if (!value.isObject()) throw std::invalid_argument("not a JSON object");
  Account account;
  account.email = ReadText(value, "email");
  account.password = ReadText(value, "password");
  account.token = ReadText(value, "token");
  if (account.token.empty()) throw std::invalid_argument("token is missing");
  account.userId = value["user_id"];
  // A missing user_id is null and fails here, while a whole number written as 7.0 passes as
  // integral.
  if (!account.userId.isString() && !account.userId.isIntegral()) {
    throw std::invalid_argument("user_id is neither a string nor an integer");
  }
  account.fullname = ReadText(value, "fullname");
  account.firstname = ReadText(value, "firstname");
  account.lastname = ReadText(value, "lastname");
  account.avatar = ReadText(value, "avatar");
  // isMember tells an absent fault from a null one, which still goes to ParseFault.
  if (value.isMember("fault")) account.fault = ParseFault(value["fault"]);
  return account;
}

}  // namespace

AccountBook::AccountBook(std::vector<Account> accounts) : accounts_(std::move(accounts)) {}

const Account* AccountBook::FindByToken(const std::string& token) const {
  for (const Account& account : accounts_) {
    if (account.token == token) return &account;
  }
  return nullptr;
}

const Account* AccountBook::FindBySignIn(const std::string& email,
                                         const std::string& password) const {
  for (const Account& account : accounts_) {
    // Without the first test, an empty address and password would match an account that has
    // neither; such an account is found by token only.
    if (!email.empty() && account.email == email && account.password == password) return &account;
  }
  return nullptr;
}

AccountBook ParseAccounts(const std::string& text) {
  const std::optional<Json::Value> root = ParseJsonText(text);
  if (!root || !root->isArray()) throw std::runtime_error("accounts: not a JSON array");
  std::vector<Account> accounts;
  std::set<std::string> tokens;
  for (Json::ArrayIndex i = 0; i < root->size(); ++i) {
    try {
      accounts.push_back(ReadAccount((*root)[i]));
    } catch (const std::invalid_argument& error) {
      // Adds the position, counted from 0: a third account without a token gives "accounts[2]:
      // token is missing".
      throw std::runtime_error("accounts[" + std::to_string(i) + "]: " + error.what());
    }
    if (!tokens.insert(accounts.back().token).second) {
      throw std::runtime_error("accounts[" + std::to_string(i) + "]: token used twice");
    }
  }
  return AccountBook(std::move(accounts));
}

AccountBook LoadAccounts(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read the accounts file " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return ParseAccounts(text.str());
}

}  // namespace qrv_service
