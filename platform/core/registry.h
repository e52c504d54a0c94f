#pragma once
// The registry: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each a REGEDIT4 text file in the
// configuration root (paths.h): "machine.reg" and "user.reg", each with a lock file beside it
// ("machine.reg.lock", "user.reg.lock").
//
// Keys hold REG_SZ, REG_DWORD and REG_BINARY values (other types are kept as they are). Key and
// value names compare without regard to case and keep the spelling they were created with.
//
// Every change (outside a RegistryBatch) is written at once and atomically: under an exclusive
// lock on the lock file the hive is re-read when another process changed it, changed, written to
// a temporary file in the same folder, synced and renamed over the hive. Reads take a shared lock
// and re-read a hive that changed on disk. So a value written by one process is seen by the next
// read in any other.
// A hive file that cannot be read in full is kept as "<name>.damaged" before it is first replaced,
// with the mark "<name>.damaged.untold" beside it until takeHivesSetAside answers it.
//
// RegKey is a position in a hive, like an open key handle: it holds the key's path, not the key,
// so a key deleted meanwhile (by this or another process) makes its operations fail with
// Errc::notFound. All functions may be called from any thread.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/registry_text.h"
#include "platform/core/result.h"

namespace platform {

enum class Hive { localMachine, currentUser };

const char* hiveName(Hive h);            // "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"
std::filesystem::path hiveFile(Hive h);  // configurationRoot() / "machine.reg" | "user.reg"

// The system's error numbers, kept as Result::legacyCode().
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorKeyDeleted = 1018;
inline constexpr int kErrorDatatypeMismatch = 1629;

class RegKey {
 public:
  RegKey() = default;  // closed

  // Opens an existing key; `path` is "\"-separated below the hive ("" is the hive's root).
  static Result open(Hive hive, std::string_view path, RegKey& out);
  // Opens a key, creating it and any missing key above it. `created` tells whether it was new.
  static Result create(Hive hive, std::string_view path, RegKey& out, bool* created = nullptr);
  Result openSubKey(std::string_view subPath, RegKey& out) const;
  Result createSubKey(std::string_view subPath, RegKey& out, bool* created = nullptr) const;

  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  Hive hive() const { return hive_; }
  // The path as stored, "\"-separated ("" for the root).
  std::string path() const;

  // Values. A missing value is Errc::notFound; a value of another type than asked for is
  // Errc::invalidArgument (kErrorDatatypeMismatch).
  Result queryValue(std::string_view name, RegValue& out) const;
  Result queryString(std::string_view name, std::string& out) const;                // REG_SZ, REG_EXPAND_SZ
  Result queryDword(std::string_view name, std::uint32_t& out) const;               // REG_DWORD of 4 bytes
  Result queryBinary(std::string_view name, std::vector<std::uint8_t>& out) const;  // REG_BINARY
  Result setValue(const RegValue& v);
  Result setString(std::string_view name, std::string_view text);
  Result setDword(std::string_view name, std::uint32_t v);
  Result setBinary(std::string_view name, std::span<const std::uint8_t> bytes);
  Result deleteValue(std::string_view name);

  // Enumeration: subkey names as spelt, sorted without regard to case; values in the order they
  // were first written.
  Result subKeyNames(std::vector<std::string>& out) const;
  Result values(std::vector<RegValue>& out) const;
  Result queryInfo(std::size_t& subKeyCount, std::size_t& valueCount) const;

  // Deletes a subkey that has no subkeys of its own (values go with it); one with subkeys is
  // refused with kErrorAccessDenied, as the system did.
  Result deleteSubKey(std::string_view subPath);
  // Deletes a subkey with everything below it; an empty `subPath` empties this key (its values
  // and subkeys) and keeps it.
  Result deleteTree(std::string_view subPath);

 private:
  Hive hive_ = Hive::currentUser;
  std::vector<std::string> parts_;
  bool open_ = false;
};

class HiveStore;

// Saves a hive once for many changes: while a batch is alive, every change to its hive (from any
// thread of the process) is made in memory, and the outermost batch's end writes the hive once,
// atomically and synced, as a single change would. The batch holds the hive's lock throughout, so
// other processes wait for it: keep the scope short and start no process that writes the hive.
// Changes made in a batch are lost when its save fails.
class RegistryBatch {
 public:
  explicit RegistryBatch(Hive hive);
  ~RegistryBatch();  // saves, ignoring a failure: call commit() to see it
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

  // Saves now (or leaves it to the outermost batch); the result of beginning the batch when that
  // failed. Later changes are written one by one again.
  Result commit();

 private:
  HiveStore* store_;
  Result status_;
  bool open_ = false;
};

// The hive files set aside as "<name>.damaged" that the user has not been told of, each answered
// once to one caller of any process; a hive found damaged now is set aside first. A program
// calls it as it starts and tells the user: the settings start again from what could be read.
std::vector<std::filesystem::path> takeHivesSetAside();

// Deletes the key at `path` (no subkeys allowed) or the key with its whole tree.
Result deleteKey(Hive hive, std::string_view path);
Result deleteKeyTree(Hive hive, std::string_view path);

// A key by path with get-or-default readers and create-as-needed writers, for settings code.
// Readers give the default when the key or value is missing or of another type.
class RegistryKey {
 public:
  RegistryKey(Hive hive, std::string path) : hive_(hive), path_(std::move(path)) {}
  Hive hive() const { return hive_; }
  const std::string& path() const { return path_; }
  bool exists() const;
  RegistryKey subKey(std::string_view name) const;

  std::uint32_t getDword(std::string_view name, std::uint32_t def) const;
  int getInt(std::string_view name, int def) const;  // the DWORD as a signed 32-bit number
  std::string getString(std::string_view name, std::string_view def = {}) const;
  std::vector<std::uint8_t> getBinary(std::string_view name, std::vector<std::uint8_t> def = {}) const;
  bool hasValue(std::string_view name) const;

  Result setDword(std::string_view name, std::uint32_t v);
  Result setInt(std::string_view name, int v);
  Result setString(std::string_view name, std::string_view text);
  Result setBinary(std::string_view name, std::span<const std::uint8_t> bytes);
  Result deleteValue(std::string_view name);
  Result deleteTree();  // this key and everything below it

  std::vector<std::string> subKeyNames() const;  // empty when the key is missing
  std::vector<RegValue> values() const;

 private:
  Hive hive_;
  std::string path_;
};

}  // namespace platform
