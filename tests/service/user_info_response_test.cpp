#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/plugin_exception.h"
#include "service/account_objects.h"
#include "service/user_info_request.h"

namespace {

// An empty result means that nothing was thrown, so expecting "" asserts success. A
// PluginException gives its bare text; other standard exceptions get the prefix "other: ", which
// lets a test tell the two kinds apart.
std::string RaisedBy(const std::wstring& text, int status, void* owner) {
  try {
    HandleUserInfoResponse(text, status, owner);
  } catch (const PluginException& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("other: ") + e.what();
  }
  return "";
}

TEST(UserInfoResponse, JudgesEveryFailureWithItsMessage) {
  struct Case {
    const char* name;
    std::wstring text;
    int status;
    std::string message;
    int resultCode;
    std::wstring serviceMessage;
  };
  const Case cases[] = {
      {"cancelled before the headers", L"", 0,
       "login http err code: 0,message: maybe cancel http request", -1, L"before"},
      {"a status other than 200 with its text", L"not here", 404,
       "login http err code: 404,message: not here", -1, L"before"},
      {"not JSON", L"<html>", 200, "get userinfo response parser err", 10000, L"Json Parser Failed"},
      {"an array at the root", L"[1]", 200, "get userinfo response parser err", 10000,
       L"Json Parser Failed"},
      {"empty body", L"", 200, "get userinfo response parser err", 10000, L"Json Parser Failed"},
      {"nested past the reader's bound", LR"({"ret":0,"data":)" + std::wstring(5000, L'['), 200,
       "get userinfo response parser err", 10000, L"Json Parser Failed"},
      {"ret not 0", LR"({"ret":401,"message":"invalid access token"})", 200,
       "getuserinfo response err code: 401,message: invalid access token", 401,
       L"invalid access token"},
      {"ret absent counts as 10000", LR"({"message":"m\u00e9"})", 200,
       "getuserinfo response err code: 10000,message: m\xC3\xA9", 10000, L"m\u00E9"},
      {"ret null counts as 10000", LR"({"ret":null})", 200,
       "getuserinfo response err code: 10000,message: ", 10000, L""},
      {"comments are allowed", L"// c\n{\"ret\":2}", 200, "getuserinfo response err code: 2,message: ",
       2, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuorvaultUserInfo account;
    account.resultCode = -1;
    account.message = L"before";
    EXPECT_EQ(RaisedBy(c.text, c.status, &account), c.message);
    EXPECT_EQ(account.resultCode, c.resultCode);
    EXPECT_EQ(account.message, c.serviceMessage);
  }
}

// Only a "ret" that is a signed 32-bit integer counts; anything else is failure 10000, never the
// 0 of a success that a wrapped or unparsed value would give.
TEST(UserInfoResponse, ReadsRetAsA32BitIntegerOrElseAsFailure10000) {
  struct Case {
    const char* ret;
    int resultCode;
  };
  const Case cases[] = {
      // Integers in range, numeric texts, a real number truncated, truth values.
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"\"-7\"", -7}, {"\"0\"", 0},
      {"2.9", 2}, {"0.0", 0}, {"-0.5", 0}, {"true", 1}, {"false", 0},
      // Out of range as a number or as a text, no number at all, no scalar.
      {"4294967296", 10000}, {"2147483648", 10000}, {"-2147483649", 10000}, {"1e20", 10000},
      {"\"4294967296\"", 10000}, {"\"abc\"", 10000}, {"\"7abc\"", 10000}, {"\"\"", 10000},
      {"{}", 10000}, {"[0]", 10000}, {"null", 10000}, {"\" 0\"", 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ret);
    QuorvaultUserInfo account;
    const std::string body = std::string(R"({"message":"m","ret":)") + c.ret + "}";
    const std::string raised = RaisedBy(std::wstring(body.begin(), body.end()), 200, &account);
    EXPECT_EQ(account.resultCode, c.resultCode);
    EXPECT_EQ(raised, c.resultCode == 0 ? ""
                                        : "getuserinfo response err code: " +
                                              std::to_string(c.resultCode) + ",message: m");
  }
}

// The host gets at most 1024 bytes of what the service wrote, cut between characters.
TEST(UserInfoResponse, QuotesAtMost1024BytesOfTheServicesText) {
  const std::wstring x1022(1022, L'x');
  struct Case {
    const char* name;
    std::wstring text;
    std::string quoted;
  };
  // After 1022 x's, "y" is byte 1023 and the two-byte character would fill bytes 1024 and 1025, so
  // the cut falls back to 1023 bytes. The four-byte character would fill bytes 1023 to 1026 and is
  // dropped whole, leaving 1022. The "..." comes on top of the 1024.
  const Case cases[] = {
      {"1024 bytes whole", std::wstring(1024, L'x'), std::string(1024, 'x')},
      {"one byte more", std::wstring(1025, L'x'), std::string(1024, 'x') + "..."},
      {"a two-byte character across the cut", x1022 + L"y\u00e9z",
       std::string(1022, 'x') + "y..."},
      {"a four-byte character across the cut", x1022 + L"\U0001F600z",
       std::string(1022, 'x') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No account is needed here, because status 500 raises before the owner is looked at.
    EXPECT_EQ(RaisedBy(c.text, 500, nullptr), "login http err code: 500,message: " + c.quoted);
    QuorvaultUserInfo account;
    const std::wstring body = LR"({"ret":5,"message":")" + c.text + L"\"}";
    EXPECT_EQ(RaisedBy(body, 200, &account),
              "getuserinfo response err code: 5,message: " + c.quoted);
    EXPECT_EQ(account.message, c.text);  // kept whole
  }
}

TEST(UserInfoResponse, WithoutAnOwnerRaisesOnceTheStatusIsGood) {
  // With an owner, "{}" would fail with code 10000 for its absent "ret"; this message shows that
  // the owner is checked before that. In the next line the bad status wins over the null owner.
  EXPECT_EQ(RaisedBy(L"{}", 200, nullptr), "userinfo moudle is null");
  EXPECT_EQ(RaisedBy(L"x", 500, nullptr), "login http err code: 500,message: x");
}

TEST(UserInfoResponse, ReadsTheAccountFromDataOrItsFirstElement) {
  struct Case {
    const char* name;
    std::wstring body;
    std::wstring userId, displayName, avatar, accessToken;
  };
  // The array case must yield 8, the first element's id, and ignore 9. The id 12345678901 does not
  // fit in 32 bits, so it only survives if it is not read as an int on the way to text.
  const Case cases[] = {
      {"data object",
       LR"({"ret":0,"data":{"cUserID":"7","fullname":"Ada L","avatar":"a.png","access_token":"t"}})",
       L"7", L"Ada L", L"a.png", L"t"},
      {"data array", LR"({"ret":"0","data":[{"cUserID":8,"fullname":"B"},{"cUserID":9}]})", L"8", L"B",
       L"", L""},
      {"first and last name when the full name is empty",
       LR"({"ret":0,"data":{"fullname":"","firstname":"A","lastname":"B"}})", L"", L"A B", L"", L""},
      {"first name alone, no trailing space", LR"({"ret":0,"data":{"firstname":"A","lastname":""}})",
       L"", L"A", L"", L""},
      {"last name alone", LR"({"ret":0,"data":{"lastname":"B"}})", L"", L"B", L"", L""},
      {"data absent: every field empty", LR"({"ret":0})", L"", L"", L"", L""},
      {"data null", LR"({"ret":0,"data":null})", L"", L"", L"", L""},
      {"data empty array", LR"({"ret":0,"data":[]})", L"", L"", L"", L""},
      {"numbers and truth values read as text",
       LR"({"ret":0.0,"data":{"cUserID":12345678901,"fullname":true,"avatar":1.5}})", L"12345678901",
       L"true", L"1.5", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuorvaultUserInfo account;
    // A leftover id proves that success also overwrites what the answer omits: with "data" absent,
    // "old" must become empty.
    account.userId = L"old";
    EXPECT_EQ(RaisedBy(c.body, 200, &account), "");
    EXPECT_EQ(account.resultCode, 0);
    EXPECT_EQ(account.userId, c.userId);
    EXPECT_EQ(account.displayName, c.displayName);
    EXPECT_EQ(account.avatar, c.avatar);
    EXPECT_EQ(account.accessToken, c.accessToken);
  }
}

TEST(UserInfoResponse, AnswersOfAnUnreadableShapeRaiseTheJsonLibrarysOwnError) {
  for (const wchar_t* body :
       {LR"({"ret":0,"data":"text"})", LR"({"ret":0,"data":{"fullname":[1]}})"}) {
    SCOPED_TRACE(std::string(body, body + std::wcslen(body)));
    QuorvaultUserInfo account;
    // rfind with position 0 is a test for the prefix, so the library's own wording is not pinned.
    // "ret" is 0 in both bodies, so the error comes from reading "data".
    EXPECT_EQ(RaisedBy(body, 200, &account).rfind("other: ", 0), 0u);
  }
}

TEST(UserInfoResponse, AFailedAnswerKeepsTheEarlierAccountValues) {
  QuorvaultUserInfo account;
  HandleUserInfoResponse(LR"({"ret":0,"data":{"cUserID":"7","fullname":"Ada"}})", 200, &account);
  // The call raises because "ret" is 3; RaisedBy absorbs that, and its text is dropped since only
  // the account matters here.
  RaisedBy(LR"({"ret":3,"message":"no"})", 200, &account);
  EXPECT_EQ(account.userId, L"7");
  EXPECT_EQ(account.displayName, L"Ada");
  EXPECT_EQ(account.resultCode, 3);
}

TEST(EncodeQueryValue, KeepsUnreservedCharactersAndEncodesEveryOtherByte) {
  EXPECT_EQ(EncodeQueryValue(L"aZ09-._~"), L"aZ09-._~");
  // A space becomes %20 and a literal plus %2B, so neither can be mistaken for the other in a
  // query. Encoding works on UTF-8 bytes, hence two groups for U+00E9 below.
  EXPECT_EQ(EncodeQueryValue(L"a&b#c+d%e f/"), L"a%26b%23c%2Bd%25e%20f%2F");
  EXPECT_EQ(EncodeQueryValue(L"\u00E9"), L"%C3%A9");
  EXPECT_EQ(EncodeQueryValue(L""), L"");
}

}  // namespace
