/*
 * Turns the registry's public calls into operations on a hive and its answers into result structs.
 * Work by path acquires the hive for a root first, and only key creation lets that step create
 * one. Opening or creating a key yields a handle that shares ownership of the hive and carries the
 * key's id and granted rights. Work by handle checks those rights before it touches the hive, so a
 * closed handle is answered without following its null pointer. Reads by value pass through one
 * function that applies the caller's size limit.
 */
#include "platform/registry/registry.h"

#include "platform/registry/case_fold.h"
#include "platform/registry/hive.h"
#include "platform/registry/hive_cache.h"
#include "platform/registry/key_path.h"

namespace platform::registry {

// The one place that sees inside a key handle.
struct KeyAccess {
  // The handle takes its own share of the hive, so the hive outlives the acquisition that produced
  // it and stays until the last such handle closes.
  static Key Make(std::shared_ptr<Hive> hive, std::int64_t id, Access access) {
    Key key;
    key.hive_ = std::move(hive);
    key.id_ = id;
    key.access_ = access;
    return key;
  }

  // kSuccess when the handle is open and carries every right of `needed`.
  static Code Check(const Key& key, Access needed) {
    // This test has to come before any use of HiveOf, which dereferences the pointer unchecked.
    if (!key.IsOpen()) return kInvalidHandle;
    // All needed bits must be present, not just one of them. A kKeyWrite handle holds 0x20006, and
    // masked with kQueryValue (0x0001) that gives 0, so a read through it is denied.
    return (key.access_ & needed) == needed ? kSuccess : kAccessDenied;
  }

  static Hive& HiveOf(const Key& key) { return *key.hive_; }
  static std::int64_t IdOf(const Key& key) { return key.id_; }
};

namespace {

KeyResult Reach(Root root, std::wstring_view path, Access access, bool create) {
  const AcquiredHive acquired = AcquireHive(root, create);
  if (acquired.code != kSuccess) return {acquired.code, {}};
  std::int64_t id = 0;
  // Creation passes the separate names, since missing parents may have to be added one by one; a
  // plain find hands over the path whole.
  const Code code = create ? acquired.hive->CreateKey(SplitKeyPath(path), id)
                           : acquired.hive->FindKey(path, id);
  if (code != kSuccess) return {code, {}};
  return {kSuccess, KeyAccess::Make(acquired.hive, id, access)};
}

// A stored value as the caller asked for it: kMoreData when it does not fit in capacityBytes.
ValueResult Answer(Code code, StoredValue&& stored, std::size_t capacityBytes) {
  if (code != kSuccess) return {code, kRegNone, {}, 0};
  // Taken before the bytes are moved out below, because the size is reported next to them.
  const std::size_t size = stored.bytes.size();
  // An exact fit succeeds. With 12 bytes stored, a capacity of 12 returns them, while 8 returns
  // kMoreData with no bytes and size 12, from which the caller can size a second read.
  if (size > capacityBytes) return {kMoreData, stored.type, {}, size};
  return {kSuccess, stored.type, std::move(stored.bytes), size};
}

}  // namespace

KeyResult OpenKey(Root root, std::wstring_view path, Access access) {
  return Reach(root, path, access, false);
}

KeyResult CreateKey(Root root, std::wstring_view path, Access access) {
  return Reach(root, path, access, true);
}

ValueResult QueryValue(const Key& key, std::wstring_view name, std::size_t capacityBytes) {
  if (const Code code = KeyAccess::Check(key, kQueryValue); code != kSuccess) return {code, kRegNone, {}, 0};
  StoredValue stored;
  const Code code = KeyAccess::HiveOf(key).QueryValue(KeyAccess::IdOf(key), name, stored);
  return Answer(code, std::move(stored), capacityBytes);
}

PathValueResult GetValue(Root root, std::wstring_view path, std::wstring_view name, std::size_t capacityBytes) {
  const ValueRequest request{name, capacityBytes};
  // A span over one local request is enough, as the values are read before this function returns.
  PathValuesResult read = GetValues(root, path, std::span(&request, 1));
  // GetValues returns an entry for each request even on failure, so front() exists here whatever
  // the code.
  return {std::move(read.values.front()), read.keyFound};
}

PathValuesResult GetValues(Root root, std::wstring_view path, std::span<const ValueRequest> requests) {
  PathValuesResult result;
  std::vector<Hive::FoundValue> found;
  Code code = kSuccess;
  if (const AcquiredHive acquired = AcquireHive(root, false); acquired.code != kSuccess) {
    code = acquired.code;
  } else {
    code = acquired.hive->GetValues(path, requests, found, result.keyFound);
  }
  // Runs over the requests and not over what was found: when the hive gave no answer, found is not
  // read and the shared code is repeated for each request.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (code != kSuccess) {
      result.values.push_back({code, kRegNone, {}, 0});
    } else {
      result.values.push_back(Answer(found[i].code, std::move(found[i].stored), requests[i].capacityBytes));
    }
  }
  return result;
}

Code SetValue(const Key& key, std::wstring_view name, ValueType type, std::span<const std::uint8_t> bytes) {
  if (const Code code = KeyAccess::Check(key, kSetValue); code != kSuccess) return code;
  return KeyAccess::HiveOf(key).SetValue(KeyAccess::IdOf(key), name, type, bytes);
}

Code DeleteValue(const Key& key, std::wstring_view name) {
  // Deleting a value needs the same right as writing one; there is no separate right for it.
  if (const Code code = KeyAccess::Check(key, kSetValue); code != kSuccess) return code;
  return KeyAccess::HiveOf(key).DeleteValue(KeyAccess::IdOf(key), name);
}

ValuesResult EnumValues(const Key& key) {
  if (const Code code = KeyAccess::Check(key, kQueryValue); code != kSuccess) return {code, {}};
  ValuesResult result;
  result.code = KeyAccess::HiveOf(key).EnumValues(KeyAccess::IdOf(key), result.values);
  // Rows gathered before a failure are dropped, so a caller never takes a partial list for the
  // whole one.
  if (result.code != kSuccess) result.values.clear();
  return result;
}

SubkeysResult EnumSubkeys(const Key& key) {
  if (const Code code = KeyAccess::Check(key, kEnumerateSubKeys); code != kSuccess) return {code, {}};
  SubkeysResult result;
  result.code = KeyAccess::HiveOf(key).EnumSubkeys(KeyAccess::IdOf(key), result.names);
  if (result.code != kSuccess) result.names.clear();
  return result;
}

Code DeleteKeyTree(Root root, std::wstring_view path) {
  const std::string folded = FoldedKeyPath(path);
  // Paths such as "" and "\" fold to nothing and mean the root. They are refused before the hive
  // is acquired, so the answer does not depend on the hive's state.
  if (folded.empty()) return kAccessDenied;
  const AcquiredHive acquired = AcquireHive(root, false);
  if (acquired.code != kSuccess) return acquired.code;
  return acquired.hive->DeleteKeyTree(folded);
}

bool SameName(std::wstring_view a, std::wstring_view b) { return FoldCase(a) == FoldCase(b); }

}  // namespace platform::registry
