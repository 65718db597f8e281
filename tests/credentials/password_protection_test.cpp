/*
 * Checks how a text becomes its stored form and back: UTF-8, then AES-128 in CBC mode with
 * padding, then base64 broken into lines of 76 characters. The layers are tested one by one
 * through Encode, Decode, Encrypt and Decrypt, and together through ProtectText and UnprotectText.
 * SettingsCipher uses the key and IV from the settings, so its results can be set against those of
 * the whole chain. The openssl command serves as an independent judge of the format. Damaged input
 * is expected to give garbage or empty text, not an exception.
 */
#include "credentials/password_protection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "settings/settings.h"

namespace {

using namespace std::string_literals;

// Exact-size heap copies, so that AddressSanitizer reports any read past the given length.
std::unique_ptr<char[]> HeapCopy(const std::string& bytes) {
  // The block has no terminating zero, so code that looks for one runs past the end and is
  // reported. For empty input this is a zero-length block: the pointer is not null, but not one
  // byte may be read.
  auto block = std::make_unique<char[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}

std::string Encode(const std::string& bytes) {
  const auto block = HeapCopy(bytes);
  return EncodeBase64(reinterpret_cast<const unsigned char*>(block.get()),
                      static_cast<int>(bytes.size()));
}

std::string Decode(const std::string& text) {
  const auto block = HeapCopy(text);
  return DecodeBase64(block.get(), static_cast<int>(text.size()));
}

std::string Encrypt(const AesCbcCipher& cipher, const std::string& plain) {
  const auto block = HeapCopy(plain);
  return cipher.EncryptCbc(reinterpret_cast<const unsigned char*>(block.get()),
                           static_cast<int>(plain.size()));
}

std::string Decrypt(const AesCbcCipher& cipher, const std::string& data) {
  const auto block = HeapCopy(data);
  return cipher.DecryptCbc(reinterpret_cast<const unsigned char*>(block.get()),
                           static_cast<int>(data.size()));
}

// Key and IV are the ones ProtectText works with, so a cipher text from either side can be opened
// by the other.
AesCbcCipher SettingsCipher() {
  return AesCbcCipher(PluginSettings().credentialKey, PluginSettings().credentialIv);
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The piece after the last break is always added, even when empty, so a text ending in a break
// yields a closing line of length 0. A lone CR or LF does not split and stays inside its line,
// where the caller can find it.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// High half first and always two digits, so 0x0a becomes "0a". Without the leading zero the 32
// digits that openssl needs for 16 bytes would come out short and shifted.
std::string Hex(const std::array<unsigned char, 16>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Owns a folder of its own below the system's temporary path and deletes it with its content at
// the end. Copying is off because the first copy to go would delete the folder under the other.
class TempFolder {
 public:
  TempFolder() {
    std::random_device device;
    // create_directory answers false when the name is already taken, and then a new name is drawn.
    // Other failures throw, so an unwritable temporary path ends the loop instead of spinning.
    do {
      path_ = std::filesystem::temp_directory_path() /
              ("qrv-crypto-" + std::to_string(device()) + std::to_string(device()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempFolder() {
    // The overload with an error code does not throw for a file that cannot be removed; an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::filesystem::path File(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    // Binary mode keeps the bytes exactly as given. The temporary stream closes with this
    // statement, so the file is complete before a command reads it.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// The status stays -1 when the command could not be started, so a check for 0 fails in that case
// too.
struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // Error output is joined to the normal output, so that a failed command's message appears in the
  // test report.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[256];
  // Reads until the command closes its output. Closing the pipe earlier could kill a command that
  // is still writing. pclose then waits for its end and gives the status, 0 for success.
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    result.output.append(chunk, got);
  }
  result.status = pclose(pipe);
  return result;
}

// Dropping the final pad block of a CBC cipher text leaves one whose decryption is exactly the
// whole blocks before it, so any last byte can be put in front of the strip rule.
std::string CipherOfWholeBlocks(const AesCbcCipher& cipher, const std::string& blocks) {
  // The length must be a multiple of 16. Sixteen bytes encrypt to 32, the second block being pure
  // padding, and the first 16 are kept. With another length the cut would fall inside a cipher
  // block and decryption would give empty text.
  const std::string cipherText = Encrypt(cipher, blocks);
  return cipherText.substr(0, blocks.size());
}

}  // namespace

TEST(PasswordProtectionStoredForm, LengthFollowsUtf8Length) {
  struct Case {
    const char* name;
    std::wstring text;
    size_t cipherBytes;
    std::vector<size_t> lineLengths;
    std::string ending;
  };
  // Padding adds 1 to 16 bytes, so n bytes of UTF-8 give (n / 16 + 1) * 16 cipher bytes, and
  // base64 makes four characters of each three begun. For 48 bytes that is 64 cipher bytes and 88
  // characters, in lines of 76 and 12; 64 leaves one byte over, hence "==". Lengths count UTF-8
  // bytes: 24 two-byte letters behave like 48 plain ones. The key character as one wchar_t needs a
  // 32-bit wchar_t.
  const Case cases[] = {
      {"empty text: one whole pad block", L"", 16, {24}, "=="},
      {"15 bytes", std::wstring(15, L'a'), 16, {24}, "=="},
      {"16 bytes", std::wstring(16, L'a'), 32, {44}, "="},
      {"48 bytes", std::wstring(48, L'a'), 64, {76, 12}, "=="},
      {"63 bytes", std::wstring(63, L'a'), 64, {76, 12}, "=="},
      {"48 bytes of two-byte letters", std::wstring(24, L'\u00e9'), 64, {76, 12}, "=="},
      {"60 bytes of four-byte characters", std::wstring(15, L'\U0001F511'), 64, {76, 12}, "=="},
      {"64 bytes", std::wstring(64, L'z'), 80, {76, 32}, "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring stored = ProtectText(c.text);
    const std::string narrow = WideToUtf8(stored);
    // A character beyond ASCII takes more than one byte in UTF-8, so equal sizes rule it out.
    ASSERT_EQ(narrow.size(), stored.size()) << "the stored form is ASCII";

    std::vector<size_t> lineLengths;
    for (const auto& line : SplitCrLf(narrow)) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      lineLengths.push_back(line.size());
    }
    EXPECT_EQ(lineLengths, c.lineLengths);
    EXPECT_TRUE(narrow.ends_with(c.ending)) << narrow;
    EXPECT_EQ(Decode(narrow).size(), c.cipherBytes);
    EXPECT_EQ(UnprotectText(stored), c.text);
  }
}

TEST(PasswordProtectionBase64, EncodesWithALineBreakAfterEvery76Characters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // A full line takes 57 bytes: 19 groups of three become 76 characters. The break follows at
  // once, even when nothing comes after it, so 57 bytes end in CR LF and the 58th byte starts a
  // new line as "YQ==". The case with a zero byte needs the s suffix, or the literal would end
  // there.
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte left over", "f", "Zg=="},
      {"two bytes left over", "fo", "Zm8="},
      {"one group", "foo", "Zm9v"},
      {"group and one", "foob", "Zm9vYg=="},
      {"group and two", "fooba", "Zm9vYmE="},
      {"two groups", "foobar", "Zm9vYmFy"},
      {"high bits and zeros", "\xff\x00\xfe\x80"s, "/wD+gA=="},
      {"57 bytes: one full line, break at the end", Repeat("abc", 19), Repeat("YWJj", 19) + "\r\n"},
      {"58 bytes: the left-over follows the break", Repeat("abc", 19) + "a",
       Repeat("YWJj", 19) + "\r\nYQ=="},
      {"114 bytes: two full lines", Repeat("abc", 38),
       Repeat("YWJj", 19) + "\r\n" + Repeat("YWJj", 19) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.bytes), c.expected);
  }
  EXPECT_EQ(EncodeBase64(reinterpret_cast<const unsigned char*>("foo"), -3), "");
}

TEST(PasswordProtectionBase64, EveryByteValueRoundTripsAtEveryAlignment) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The lengths 256, 257 and 258 leave one, two and no bytes over. The encoded text is longer than
  // 76 characters, so the decoder has to pass over line breaks as well.
  for (const std::string& input : {bytes, bytes + "x", bytes + "xy"}) {
    SCOPED_TRACE(input.size());
    EXPECT_EQ(Decode(Encode(input)), input);
  }
}

TEST(PasswordProtectionBase64, DecoderRules) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Before a group starts, characters outside the alphabet are skipped. Inside a group they count
  // as 0, except that "=" in the third or fourth place ends the group. So "Zg==" gives "f" at the
  // first "=", and the second is skipped as junk before the next group. In "Z=9v" the values are
  // 25, 0, 61 and 47, which make the bytes 64, 0f and 6f in hex. A cut group yields one byte less
  // than it has characters.
  const Case cases[] = {
      {"whole groups", "Zm9vYmFy", "foobar"},
      {"blank between groups", "Zm9v YmFy", "foobar"},
      {"line break between groups", "Zm9v\r\nYmFy", "foobar"},
      {"junk before the first group", "\t*-.Zm9v", "foo"},
      {"'=' in the fourth place ends after three", "Zm8=", "fo"},
      {"'=' in the third place ends after two", "Zg==", "f"},
      {"text after '=' is decoded as well", "Zg==Zm8=Zm9v", "ffofoo"},
      {"'=' in the second place counts as 0", "Z=9v", "\x64\x0f\x6f"},
      {"non-alphabet in the third place counts as 0", "Zm*v", "\x66\x60\x2f"},
      {"non-alphabet in the fourth place counts as 0", "Zm9*", "\x66\x6f\x40"},
      {"only padding and line breaks", "====\r\n==", ""},
      {"empty", "", ""},
      {"cut after the first character: nothing", "Zm9vY", "foo"},
      {"cut after the second character: one byte", "Zm9vYm", "foob"},
      {"cut after the third character: two bytes", "Zm9vYmF", "fooba"},
      {"cut right after a third-place '='", "Zg=", "f"},
      {"a lone character", "Z", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.text), c.expected);
  }
  EXPECT_EQ(DecodeBase64("Zm9v", -4), "");
}

TEST(PasswordProtectionCipher, AgreesWithTheOpensslCommand) {
  const TempFolder folder;
  const std::string command = "openssl enc -aes-128-cbc -K " + Hex(PluginSettings().credentialKey) +
                              " -iv " + Hex(PluginSettings().credentialIv) + " -base64 -A -in ";
  // The texts cover no data, a short block, exactly one block and multi-byte characters. The last,
  // 57 bytes, becomes 64 cipher bytes and 88 characters, so our form has a line break to remove.
  const std::wstring texts[] = {
      L"",
      L"a",
      L"0123456789abcdef",
      L"pr\u00e9cis-mot-de-passe \u00f1 \u65e5\u672c \U0001F600",
      std::wstring(57, L'k'),
  };
  int index = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    const auto plain = folder.File("plain" + std::to_string(index++), WideToUtf8(text));
    CommandResult theirs = RunCommand(command + "'" + plain.string() + "'");
    ASSERT_EQ(theirs.status, 0) << theirs.output;
    while (!theirs.output.empty() && theirs.output.back() == '\n') theirs.output.pop_back();

    std::string ours = WideToUtf8(ProtectText(text));
    // The -A option makes openssl write a single line, so our breaks must go before the two can be
    // equal.
    std::erase(ours, '\r');
    std::erase(ours, '\n');
    EXPECT_EQ(ours, theirs.output);
    // Their form has no line breaks at all, which the decoder takes as well.
    EXPECT_EQ(UnprotectText(Utf8ToWide(theirs.output)), text);
  }
}

TEST(PasswordProtectionCipher, StripRule) {
  struct Case {
    const char* name;
    std::string blocks;
    std::string expected;
  };
  // A last byte from 1 to 16 strips that many bytes, and the other pad bytes are not compared with
  // it; 0 or anything above 16 strips nothing. The rest is then cut at its first zero byte. So
  // "abcdefghijklmxy" with a final 3 loses "xy" and the 3 and leaves 13 letters, while 31 letters
  // with a final 16 leave 16.
  const Case cases[] = {
      {"last byte 17: nothing stripped", "abcdefghijklmno\x11", "abcdefghijklmno\x11"},
      {"last byte 255: nothing stripped", "abcdefghijklmno\xff", "abcdefghijklmno\xff"},
      {"last byte 0: whole, up to the zero", "abcdefghijklmno\0"s, "abcdefghijklmno"},
      {"last byte 3 strips three, the two before unchecked", "abcdefghijklmxy\x03",
       "abcdefghijklm"},
      {"last byte 16 strips the whole block", std::string(15, 'a') + "\x10", ""},
      {"a zero byte inside the plain text cuts it", "abc\0efghijklmno\x01"s, "abc"},
      {"a zero byte in an earlier block cuts it", "ab\0"s + std::string(28, 'c') + "\x05", "ab"},
      {"strip counts from the end of the whole text", std::string(31, 'd') + "\x10",
       std::string(16, 'd')},
  };
  const AesCbcCipher cipher = SettingsCipher();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.blocks.size() % 16, 0U);
    EXPECT_EQ(Decrypt(cipher, CipherOfWholeBlocks(cipher, c.blocks)), c.expected);
  }
  EXPECT_EQ(UnprotectText(ProtectText(L"ab"s + L'\0' + L"cd")), L"ab");
}

TEST(PasswordProtectionCipher, LengthsThatAreNotWholeBlocksGiveEmpty) {
  const AesCbcCipher cipher = SettingsCipher();
  const std::string data(48, 'q');
  // The data holds 48 bytes, more than any length asked for, so the refusal comes from the length
  // alone. -16 is a multiple of 16 and would pass a test of the remainder, so the sign has to be
  // checked too.
  for (int length : {0, 1, 15, 17, 31, 47, -16}) {
    SCOPED_TRACE(length);
    EXPECT_EQ(cipher.DecryptCbc(reinterpret_cast<const unsigned char*>(data.data()), length), "");
  }
  // The same rule seen from the stored form: valid base64 that decodes to 0, 15 or 17 bytes gives
  // empty text.
  for (const std::string& decoded : {""s, std::string(15, 'x'), std::string(17, 'x')}) {
    SCOPED_TRACE(decoded.size());
    EXPECT_EQ(UnprotectText(Utf8ToWide(Encode(decoded))), L"");
  }
}

TEST(PasswordProtectionCipher, EachCallStartsFromTheSameIv) {
  // One cipher object serves several calls. If the chaining value of one call were carried into
  // the next, the second encryption would differ and the second decryption would spoil its first
  // block.
  const AesCbcCipher cipher = SettingsCipher();
  const std::string first = Encrypt(cipher, "same text, twice");
  EXPECT_EQ(Encrypt(cipher, "same text, twice"), first);
  EXPECT_EQ(Decrypt(cipher, first), "same text, twice");
  EXPECT_EQ(Decrypt(cipher, first), "same text, twice");
}

TEST(PasswordProtectionCipher, WrongKeyOrIvGivesGarbageWithoutError) {
  const std::string plain = "a remembered access token";
  const std::string cipherText = Decode(WideToUtf8(ProtectText(Utf8ToWide(plain))));
  std::array<unsigned char, 16> otherKey = PluginSettings().credentialKey;
  otherKey[0] ^= 0x01;
  std::array<unsigned char, 16> otherIv = PluginSettings().credentialIv;
  // Swaps between two characters so that the byte changes whatever it was. The IV enters only the
  // first block in CBC, so byte 15 of the IV alters just byte 15 of the text, the second "c" of
  // "access"; the padding stays valid and nothing signals an error.
  otherIv[15] = otherIv[15] == '0' ? '1' : '0';

  for (const AesCbcCipher& other : {AesCbcCipher(otherKey, PluginSettings().credentialIv),
                                    AesCbcCipher(PluginSettings().credentialKey, otherIv)}) {
    std::string result;
    EXPECT_NO_THROW(result = Decrypt(other, cipherText));
    EXPECT_NE(result, plain);
  }
  for (const wchar_t* damaged :
       {L"AAAAAAAAAAAAAAAAAAAAAA==", L"not really base64 at all, is it?"}) {
    SCOPED_TRACE(WideToUtf8(damaged));
    // Just the absence of an exception is checked, because what such blocks decrypt to means
    // nothing.
    EXPECT_NO_THROW(UnprotectText(damaged));
  }
}

TEST(PasswordProtectionText, NonAsciiRoundTrips) {
  // These need two, three and four bytes a character in UTF-8, so a conversion that handled just
  // the shorter forms would show.
  const std::wstring texts[] = {
      L"P\u00e4ssw\u00f6rd",
      L"\u00c0\u00c9\u00ce\u00d5\u00dc \u00e7\u00e8 \u00df",
      L"\u65e5\u672c\u8a9e\u306e\u30d1\u30b9\u30ef\u30fc\u30c9",
      L"key \U0001F511 and \U00010348",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    EXPECT_EQ(UnprotectText(ProtectText(text)), text);
  }
}

TEST(PasswordProtectionText, ConcurrentCallsShareNothing) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::vector<std::wstring> texts;
  std::vector<std::wstring> expected;
  for (int t = 0; t < kThreads; ++t) {
    // The texts have 7, 21, 35 and 49 bytes in UTF-8 and so one to four cipher blocks. A buffer
    // shared between threads would mix results of different lengths. The expected forms are made
    // before any thread starts.
    texts.push_back(L"token-" + std::to_wstring(t) + std::wstring(t * 7, L'\u00e9'));
    expected.push_back(ProtectText(texts.back()));
  }
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // The number t is captured by value because the loop goes on changing it; the rest is captured
    // by reference and outlives the threads, which are joined below. Each thread counts in its own
    // element, so no lock is needed, and the counts are read after the joins.
    workers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::wstring stored = ProtectText(texts[t]);
        if (stored != expected[t] || UnprotectText(stored) != texts[t]) ++mismatches[t];
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}
