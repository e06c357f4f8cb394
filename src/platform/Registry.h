#pragma once
// The current user's registry hive, kept in an SQLite database.
// Key paths use "\" between names as the program's registry names do ("Software\VodAvireved\Musdex").
// Key and value names compare without case; enumeration returns them in the order first written.
// What the hive holds is untrusted: a damaged value reads as missing, a damaged key row as no key.
// No call throws into a window but the value reads that callers guard (ReadInteger, ReadBinary).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Raised for a missing or mistyped integer, Boolean or binary value, which callers guard value by
// value. Nothing else of the hive throws: a hive that cannot be used reads as empty, and writes
// that cannot be saved now are kept and saved later, or dropped (see below).
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// How this process may use a hive, found when the run first reads it; it only narrows.
enum class StoreAccess {
  Usable,      // our tables: read and written
  ReadOnly,    // not ours (another program's database, our tables changed by another program, or the
               // path replaced by such a file while the run goes on), or a file, folder or file system
               // the person may not write: what was read is read on, the file is never changed
  InUse,       // another program kept it to itself when the run began: neither read nor written
  Unreadable,  // not a database, no file at all (a folder, a device) or no place to make one: the
               // defaults, and the file is left as it is
};

// One hive is read once a process (a fork reads it anew) into memory, shared by every Registry object
// on it, of every thread and library; what the run writes reads back at once. The writes are saved
// when the last Registry object on the hive goes (so that a whole settings save is one transaction),
// and by SaveBeforeClose. Each save opens the file anew and first makes sure that the path still
// names the file read; if not, the path is sorted again as at the start: a store of ours takes what
// waits, nothing there is made anew with the whole of the run's settings, anything else is left as it
// is and the run's settings are not saved from then on. A save that finds the file busy keeps its
// writes for the next one; a write that fails on its own is dropped alone.
class Registry {
 public:
  // The hive file: $MUSDEX_REGISTRY, else ${XDG_CONFIG_HOME:-~/.config}/Musdex/registry.sqlite.
  static std::string DefaultHivePath();
  // The longest text or bytes of a value (and of a name) that is read; a longer one is damaged.
  static constexpr size_t MaxValueBytes = 64 * 1024;
  // The longest one read or one save waits for another program's lock on the hive.
  static constexpr int InUseWaitMs = 3000;
  // The wait in force: InUseWaitMs, or what a test set (0 sets it back), so that a test that
  // orders its steps by another's lock cannot lose a race with the clock.
  static int InUseWait();
  static void SetInUseWaitForTests(int ms);

  static StoreAccess Access(const std::string& hivePath = DefaultHivePath());
  // Tells the person, once a run, when the settings will not be saved; true when it told now.
  static bool TellOnceIfNotSaved(const std::string& hivePath = DefaultHivePath());
  // For the close of the main window, once it made every write of the close and while it is there
  // to own a message: saves what waits (waiting InUseWaitMs at most for another program), and tells
  // the person, once a run, when the settings could not be saved and why. Nothing is saved after it.
  // True when it told now.
  static bool SaveBeforeClose(const std::string& hivePath = DefaultHivePath());
  // Whether writes of this run wait to be made (tests).
  static bool SavesPending(const std::string& hivePath = DefaultHivePath());
  // Forgets what this run read of a hive, as if the next use began another run (tests).
  static void ForgetHive(const std::string& hivePath);

  // Never throws: the hive is read (once a run) on first use.
  explicit Registry(const std::string& hivePath = DefaultHivePath());
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens a key of the hive; with create, missing keys on the way are made. False when absent, and
  // when a row on the way is no key (the root's id, two rows of one name): nothing is made there.
  // One rule tells a key row for every lookup, listing, create and delete. In a hive that is not
  // usable nothing is made, written or deleted: writes are dropped, deletes give false.
  bool OpenKey(const std::string& key, bool create);
  void CloseKey();
  const std::string& CurrentPath() const { return current_; }

  // Values of the open key. A value of a type we do not know, an integer beyond 32 bits, a text or
  // bytes beyond MaxValueBytes are damaged: as missing for every read, GetDataType and ValueExists.
  std::string ReadString(const std::string& name) const;           // missing or not a string -> ""
  int32_t ReadInteger(const std::string& name) const;              // missing or mistyped -> RegistryError
  bool ReadBool(const std::string& name) const;                    // ReadInteger != 0
  std::vector<uint8_t> ReadBinary(const std::string& name) const;  // missing or mistyped -> RegistryError
  // A write into a key that was deleted since it was opened is dropped, and so is one in a hive that
  // is not usable.
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteBinary(const std::string& name, const void* data, size_t size);
  bool ValueExists(const std::string& name) const;
  RegDataType GetDataType(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  // The lists show what the hive holds, with the writes of this run.
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;  // direct subkeys of the open key
  bool HasSubKeys() const;

  // Whole keys; a relative path is taken under the open key, an absolute one ("\..." ) from the root.
  bool KeyExists(const std::string& key) const;
  bool DeleteKey(const std::string& key);  // with every subkey and value; false for a row that is no key

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::string current_;
  int64_t currentId_ = 0;
};

}  // namespace platform
