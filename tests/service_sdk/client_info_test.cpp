#include <gtest/gtest.h>

#include <string>

#include "service_sdk/client_info.h"

namespace {

TEST(ClientInfo, HoldsTheClientValueTheFixedVersionTheNameInUtf8AndTheVersion) {
  const HostContext context{L"Brennick Lectern \u00E9", "12.1", "al-7", "HKEY_CURRENT_USER\\K"};
  ClientInfo client(context);
  const char* const* block = client.Block();
  EXPECT_STREQ(block[0], "al-7");
  EXPECT_STREQ(block[1], "2.0.0.0");
  EXPECT_STREQ(block[2], "Brennick Lectern \xC3\xA9");
  EXPECT_STREQ(block[3], "12.1");

  client.ReplaceNameAndVersion("Lectern", "9");
  EXPECT_STREQ(client.Block()[0], "al-7");
  EXPECT_STREQ(client.Block()[2], "Lectern");
  EXPECT_STREQ(client.Block()[3], "9");
}

TEST(ClientTexts, HeaderAndQueryCarryTheValuesUnchangedEachInItsOwnOrder) {
  struct Case {
    const char* name;
    HostContext context;
    std::wstring header;
    std::wstring query;
  };
  const Case cases[] = {
      {"plain values",
       {L"Lectern", "12.1", "al-7", "x"},
       L"Content-type: application/json\r\nX-quorvault-UA:al(al-7);av(12.1);an(Lectern);cv(1.0.0.0)",
       L"?al=al-7&an=Lectern&av=12.1&cv=1.0.0.0"},
      {"separators are not escaped",
       {L"a&b;c", "1;2", "x&y", "x"},
       L"Content-type: application/json\r\nX-quorvault-UA:al(x&y);av(1;2);an(a&b;c);cv(1.0.0.0)",
       L"?al=x&y&an=a&b;c&av=1;2&cv=1.0.0.0"},
      {"empty values leave empty places",
       {L"", "", "", ""},
       L"Content-type: application/json\r\nX-quorvault-UA:al();av();an();cv(1.0.0.0)",
       L"?al=&an=&av=&cv=1.0.0.0"},
      {"utf-8 values become wide text",
       {L"L\u00E9", "v\xC3\xA9", "a\xC3\xA9", "x"},
       L"Content-type: application/json\r\nX-quorvault-UA:al(a\u00E9);av(v\u00E9);an(L\u00E9);cv(1.0.0.0)",
       L"?al=a\u00E9&an=L\u00E9&av=v\u00E9&cv=1.0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClientHeaderBlock(c.context), c.header);
    EXPECT_EQ(ClientQuery(c.context), c.query);
  }
}

}  // namespace
