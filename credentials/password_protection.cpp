/*
 * Turns wide text into a storable form and back: UTF-8, then padded AES-128-CBC, then Base64 in
 * lines, with the steps reversed for reading. The cipher object lives only within each call, and
 * its destructor wipes its copies of the key and IV. A length the cipher refuses comes out as an
 * empty string, not as an error. The overloads without a key take the pair from the settings.
 */
#include "credentials/password_protection.h"

#include <algorithm>
#include <climits>

#include "common/text.h"
#include "platform/crypto/aes_cbc.h"
#include "platform/crypto/key_bytes.h"
#include "settings/settings.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBlock = 16;
constexpr int kLineLength = 76;

// The reverse of kAlphabet: 'A' gives 0, '/' gives 63, and characters outside it, '=' among them,
// give -1. Indexes are cast to unsigned char because a plain char may be negative.
constexpr std::array<signed char, 256> MakeValues() {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 64; ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return values;
}
constexpr std::array<signed char, 256> kValues = MakeValues();

bool InAlphabet(char c) { return kValues[static_cast<unsigned char>(c)] >= 0; }

// Outside the alphabet a character counts as 0 in the second, third and fourth place of a group.
unsigned Value(char c) {
  const signed char value = kValues[static_cast<unsigned char>(c)];
  return value < 0 ? 0U : static_cast<unsigned>(value);
}

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

AesCbcCipher::AesCbcCipher(const std::array<unsigned char, 16>& key,
                           const std::array<unsigned char, 16>& iv)
    : iv_(iv) {
  // Fills the first 16 of the area's 32 bytes; the rest stay zero, and Run passes keyLength_ along
  // with the pointer.
  std::copy(key.begin(), key.end(), keyArea_.begin());
}

AesCbcCipher::~AesCbcCipher() {
  platform::crypto::Wipe(keyArea_.data(), keyArea_.size());
  platform::crypto::Wipe(iv_.data(), iv_.size());
}

std::string AesCbcCipher::Run(const unsigned char* in, int length, bool encrypt) const {
  return platform::crypto::AesCbc128(encrypt, keyArea_.data(), keyLength_, iv_.data(), in, length);
}

std::string AesCbcCipher::EncryptCbc(const unsigned char* data, int n) const {
  // The padded length must still fit the int that lengths are counted in.
  if (n < 0 || n > INT_MAX - kBlock) return {};
  // For n = 20 the pad is 12 and the buffer 32 bytes. The buffer starts out filled with the pad
  // value, so copying the data over its front leaves the padding behind it.
  const int pad = kBlock - n % kBlock;
  std::string buffer(static_cast<size_t>(n + pad), static_cast<char>(pad));
  std::copy_n(data, n, buffer.begin());
  return Run(Bytes(buffer), n + pad, true);
}

std::string AesCbcCipher::DecryptCbc(const unsigned char* data, int n) const {
  if (n <= 0 || n % kBlock != 0) return {};
  const std::string out = Run(data, n, false);
  // Any other length counts as a failed decryption; the check also keeps the index of the last
  // byte in range.
  if (out.size() != static_cast<size_t>(n)) return {};
  const auto last = static_cast<unsigned char>(out[static_cast<size_t>(n) - 1]);
  const size_t strip = last <= kBlock ? last : 0;
  const std::string text = out.substr(0, out.find('\0'));
  // The shorter of the two cuts wins. With 32 bytes and a last byte of 12, at most 20 are kept; a
  // zero at index 5 leaves 5.
  return text.substr(0, std::min(text.size(), static_cast<size_t>(n) - strip));
}

std::string EncodeBase64(const unsigned char* data, int n) {
  std::string out;
  if (n <= 0) return out;
  const auto count = static_cast<size_t>(n);
  // Four characters for each group begun and two for each CRLF, as 57 bytes fill a line: 58 bytes
  // need 20 * 4 + 2 = 82.
  out.reserve((count + 2) / 3 * 4 + count / 57 * 2);
  int counter = 0;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned b0 = data[i];
    const unsigned b1 = data[i + 1];
    const unsigned b2 = data[i + 2];
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out += kAlphabet[((b1 << 2) | (b2 >> 6)) & 63];
    out += kAlphabet[b2 & 63];
    counter += 4;
    // Only whole groups are counted here: 57 bytes end in a CRLF, while 56 bytes also make 76
    // characters but end in padding and get none.
    if (counter == kLineLength) {
      out += "\r\n";
      counter = 0;
    }
  }
  // One byte left over splits into 6 and 2 bits, the 2 moved to the top of their digit: 0x4D gives
  // 19 and 16, "TQ==". Two bytes split into 6, 6 and 4.
  if (count - i == 1) {
    const unsigned b0 = data[i];
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[(b0 & 3) << 4];
    out += "==";
  } else if (count - i == 2) {
    const unsigned b0 = data[i];
    const unsigned b1 = data[i + 1];
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out += kAlphabet[(b1 & 15) << 2];
    out += "=";
  }
  return out;
}

std::string DecodeBase64(const char* text, int n) {
  std::string out;
  if (n <= 0) return out;
  const auto end = static_cast<size_t>(n);
  size_t i = 0;
  while (i < end) {
    if (!InAlphabet(text[i])) {
      ++i;
      continue;
    }
    // A group cut short by the end gives the bytes its complete characters make, and stops.
    if (i + 1 >= end) break;
    // A group builds up in 24 bits, and each byte goes out once its bits are there: "TQ" gives (19
    // << 18) + (16 << 12), whose top byte is 0x4D.
    unsigned v = (Value(text[i]) << 18) + (Value(text[i + 1]) << 12);
    out += static_cast<char>(v >> 16);
    if (i + 2 >= end) break;
    if (text[i + 2] == '=') {
      // Lands on the '=' itself, which the skip above then passes over, so decoding goes on with
      // what follows: "TQ==TQ==" gives two bytes.
      i += 2;
      continue;
    }
    v += Value(text[i + 2]) << 6;
    out += static_cast<char>((v >> 8) & 255);
    if (i + 3 >= end) break;
    if (text[i + 3] == '=') {
      i += 3;
      continue;
    }
    out += static_cast<char>((v + Value(text[i + 3])) & 255);
    i += 4;
  }
  return out;
}

std::wstring ProtectText(const std::wstring& text, const ProtectionKey& key) {
  const std::string u = WideToUtf8(text);
  const std::string c = AesCbcCipher(key.key, key.iv).EncryptCbc(Bytes(u), static_cast<int>(u.size()));
  const std::string b = EncodeBase64(Bytes(c), static_cast<int>(c.size()));
  return Utf8ToWide(b);
}

// Line breaks in the stored form are skipped by DecodeBase64. If the decoded bytes are not whole
// blocks, DecryptCbc returns an empty string.
std::wstring UnprotectText(const std::wstring& stored, const ProtectionKey& key) {
  const std::string u = WideToUtf8(stored);
  const std::string c = DecodeBase64(u.data(), static_cast<int>(u.size()));
  const std::string p = AesCbcCipher(key.key, key.iv).DecryptCbc(Bytes(c), static_cast<int>(c.size()));
  return Utf8ToWide(p);
}

ProtectionKey SettingsProtectionKey() {
  const Settings& settings = PluginSettings();
  return ProtectionKey{settings.credentialKey, settings.credentialIv};
}

std::wstring ProtectText(const std::wstring& text) { return ProtectText(text, SettingsProtectionKey()); }

std::wstring UnprotectText(const std::wstring& stored) {
  return UnprotectText(stored, SettingsProtectionKey());
}
