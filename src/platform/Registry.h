#pragma once
// The current user's registry hive, kept in an SQLite database.
// Key paths use "\" between names as the program's registry names do ("Software\VodAvireved\Musdex").
// Key and value names compare without case; enumeration returns them in the order first written.
// What the hive holds is untrusted: a damaged value reads as missing, a damaged key row as no key.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Raised for a missing or mistyped integer/Boolean value, and for a hive that cannot be opened
// (a damaged database file is reported, never replaced).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// How this process may use a hive, for the rest of the run.
enum class StoreAccess {
  Usable,
  ReadOnly,  // its tables lack the constraints we rely on (another program's): read, never changed
  InUse,     // another program held it longer than we wait: neither read nor written this run
};

// One object serves one thread at a time (its connection is not shared); objects of several threads
// and processes work on the same hive safely.
class Registry {
 public:
  // The hive file: $MUSDEX_REGISTRY, else ${XDG_CONFIG_HOME:-~/.config}/Musdex/registry.sqlite.
  static std::string DefaultHivePath();
  // The longest text or bytes of a value (and of a name) that is read; a longer one is damaged.
  static constexpr size_t MaxValueBytes = 64 * 1024;
  // The longest this process waits for another's lock on the hive, once: a hive held longer is
  // in use elsewhere, and every later object on it fails at once.
  static constexpr int InUseWaitMs = 3000;

  static StoreAccess Access(const std::string& hivePath = DefaultHivePath());
  // Tells the person, once a run, when the settings will not be saved; true when it told now.
  static bool TellOnceIfNotSaved(const std::string& hivePath = DefaultHivePath());
  // Forgets what this run found of a hive, for one that was removed and is made anew (tests).
  static void ForgetHive(const std::string& hivePath);

  // Throws RegistryError for a hive that cannot be opened, or that is in use elsewhere.
  explicit Registry(const std::string& hivePath = DefaultHivePath());
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens a key of the hive; with create, missing keys on the way are made. False when absent, and
  // when a row on the way is no key (the root's id, two rows of one name): nothing is made there.
  // One rule tells a key row for every lookup, listing, create and delete. In a read-only hive
  // nothing is made, written or deleted: writes throw RegistryError, deletes give false.
  bool OpenKey(const std::string& key, bool create);
  void CloseKey();
  const std::string& CurrentPath() const { return current_; }

  // Values of the open key. A value of a type we do not know, an integer beyond 32 bits, a text or
  // bytes beyond MaxValueBytes are damaged: as missing for every read, GetDataType and ValueExists.
  std::string ReadString(const std::string& name) const;           // missing or not a string -> ""
  int32_t ReadInteger(const std::string& name) const;              // missing or mistyped -> RegistryError
  bool ReadBool(const std::string& name) const;                    // ReadInteger != 0
  std::vector<uint8_t> ReadBinary(const std::string& name) const;  // missing or mistyped -> RegistryError
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteBinary(const std::string& name, const void* data, size_t size);
  bool ValueExists(const std::string& name) const;
  RegDataType GetDataType(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;  // direct subkeys of the open key
  bool HasSubKeys() const;

  // Whole keys; a relative path is taken under the open key, an absolute one ("\..." ) from the root.
  bool KeyExists(const std::string& key) const;
  bool DeleteKey(const std::string& key);  // with every subkey and value; false for a row that is no key

 private:
  struct Impl;
  Impl* impl_;
  std::string current_;
  int64_t currentId_ = -1;
};

}  // namespace platform
