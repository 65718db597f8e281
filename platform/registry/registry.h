#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The registry: two hives of keys, each key holding named values (a type and its bytes). Shaped
// after the platform's calls (open, create, query, set, close), but every failure is a
// Windows-style result code and nothing throws across this edge.
namespace platform::registry {

using Code = std::int32_t;
inline constexpr Code kSuccess = 0;
inline constexpr Code kFileNotFound = 2;
inline constexpr Code kAccessDenied = 5;
inline constexpr Code kInvalidHandle = 6;
inline constexpr Code kBusy = 170;
inline constexpr Code kMoreData = 234;
inline constexpr Code kRegistryCorrupt = 1015;
inline constexpr Code kRegistryIoFailed = 1016;
inline constexpr Code kKeyDeleted = 1018;

using Access = std::uint32_t;
inline constexpr Access kQueryValue = 0x0001;
inline constexpr Access kSetValue = 0x0002;
inline constexpr Access kCreateSubKey = 0x0004;
inline constexpr Access kEnumerateSubKeys = 0x0008;
inline constexpr Access kNotify = 0x0010;
inline constexpr Access kReadControl = 0x20000;
inline constexpr Access kKeyRead = kReadControl | kQueryValue | kEnumerateSubKeys | kNotify;
inline constexpr Access kKeyWrite = kReadControl | kSetValue | kCreateSubKey;

using ValueType = std::uint32_t;
inline constexpr ValueType kRegNone = 0;
inline constexpr ValueType kRegSz = 1;
inline constexpr ValueType kRegExpandSz = 2;
inline constexpr ValueType kRegBinary = 3;
inline constexpr ValueType kRegDword = 4;

enum class Root { CurrentUser, LocalMachine };

class Hive;

// An open key. Closing (or destroying) the handle is the platform's key close; a moved-from or
// default handle is closed.
class Key {
 public:
  Key() = default;
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool IsOpen() const { return hive_ != nullptr; }
  void Close() { hive_.reset(); }

 private:
  friend struct KeyAccess;

  std::shared_ptr<Hive> hive_;
  std::int64_t id_ = 0;
  Access access_ = 0;
};

struct KeyResult {
  Code code = kSuccess;
  Key key;
};

// How long each operation waits for a hive another connection holds before it answers kBusy:
// 250 ms unless set, for the plug-in, which reads and writes on its host's thread. A tool that
// runs on no host's thread may wait longer. Process-wide.
void SetBusyWait(std::chrono::milliseconds wait);

// Path names are separated by "\"; empty names (a leading, trailing or doubled "\") are skipped
// and an empty path is the root itself. Names match without regard to case.
KeyResult OpenKey(Root root, std::wstring_view path, Access access);
// Opens the key, creating it and its missing parents (and the hive) first when needed.
KeyResult CreateKey(Root root, std::wstring_view path, Access access);

inline constexpr std::size_t kAnySize = SIZE_MAX;

struct ValueResult {
  Code code = kSuccess;
  ValueType type = kRegNone;
  std::vector<std::uint8_t> bytes;  // filled only on success
  std::size_t size = 0;             // the stored byte count, also with kMoreData
};

// kMoreData when the value holds more than capacityBytes; type and size are then still given.
ValueResult QueryValue(const Key& key, std::wstring_view name, std::size_t capacityBytes = kAnySize);
// Stores the bytes as given; a new value keeps the case of the name as first written.
Code SetValue(const Key& key, std::wstring_view name, ValueType type, std::span<const std::uint8_t> bytes);
Code DeleteValue(const Key& key, std::wstring_view name);

struct PathValueResult {
  ValueResult value;
  // Whether the key was there: a missing key and a missing value are both kFileNotFound.
  bool keyFound = false;
};

// The value `name` of the key at `path`, read without a handle, key and value in one step of
// the hive: the platform's one-call read below a path. The hive is not created.
PathValueResult GetValue(Root root, std::wstring_view path, std::wstring_view name,
                         std::size_t capacityBytes = kAnySize);

struct ValueRequest {
  std::wstring_view name;
  std::size_t capacityBytes = kAnySize;
};

struct PathValuesResult {
  std::vector<ValueResult> values;  // one per request, in their order
  bool keyFound = false;
};

// Several values of the key at `path` as GetValue reads one, all in the same step of the hive,
// so that they come from one version of the file. A missing key, or a hive that gave no
// answer, gives every value the same code.
PathValuesResult GetValues(Root root, std::wstring_view path, std::span<const ValueRequest> requests);

struct NamedValue {
  std::wstring name;
  ValueType type = kRegNone;
  std::vector<std::uint8_t> bytes;
};

struct ValuesResult {
  Code code = kSuccess;
  std::vector<NamedValue> values;  // in the order the values were first written
};

struct SubkeysResult {
  Code code = kSuccess;
  std::vector<std::wstring> names;  // sorted without regard to case
};

ValuesResult EnumValues(const Key& key);
SubkeysResult EnumSubkeys(const Key& key);

// Deletes a key with all its subkeys and values; the root of a hive cannot be deleted.
Code DeleteKeyTree(Root root, std::wstring_view path);

// Whether two key or value names name the same thing, as the registry compares them.
bool SameName(std::wstring_view a, std::wstring_view b);

}  // namespace platform::registry
