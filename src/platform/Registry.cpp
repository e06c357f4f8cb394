#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "Prompts.h"
#include "StoreFile.h"
#include "StoreTree.h"
#include "Text.h"

namespace platform {

using store::Found;
using store::Op;
using store::Why;

// A store of one run: the file read once into a tree, read and changed there; what the run changes
// waits to be saved, and each save opens the file anew after checking that the path still names the
// file read. Every member is guarded by the mutex.
struct Registry::Impl {
  std::recursive_mutex mutex;
  std::string path;
  pid_t pid = 0;
  StoreAccess access = StoreAccess::Usable;
  Why why = Why::None;  // why this run's settings are not saved (now)
  std::string detail;   // what the reason names
  bool told = false;
  bool closed = false;  // the close made its writes: nothing is written after it
  bool known = false;   // a file was read (or made) that saves go to
  store::FileId id;
  store::Tree tree;
  std::vector<Op> pending;
  bool writeBusy = false;  // the last save failed: the next ones (but the one at the close) do not wait
  int objects = 0;         // Registry objects on the store

  bool Usable() const { return access == StoreAccess::Usable; }

  void Narrow(StoreAccess to, Why reason, const std::string& what = {}) {
    if (static_cast<int>(to) <= static_cast<int>(access)) return;
    access = to;
    why = reason;
    detail = what;
    pending.clear();
  }

  void Queue(Op op) {
    if (closed) return;
    try {
      pending.push_back(std::move(op));
    } catch (...) {
      // No memory for it: that write alone is dropped.
    }
  }

  // Finds what the file is and reads it, once a run: ours (read, and written where the person may),
  // not ours (read, never changed), held by another program, or unreadable.
  void Setup() {
    try {
      SetupFrom(store::Read(path, Registry::InUseWait()));
    } catch (...) {
      // Out of memory while reading: what could be read is not trusted.
      tree = store::Tree();
      known = false;
      Narrow(StoreAccess::Unreadable, Why::NotADatabase);
    }
  }

  void SetupFrom(store::ReadStore read) {
    switch (read.kind) {
      case store::ReadStore::Missing: {
        // Made at the first save; a place where none can be made is told now. Through a link to
        // nothing, the file is made where it leads, in a folder that is there.
        struct stat link {};
        const bool throughALink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        const std::string real = store::RealPath(path);
        const std::filesystem::path folder = std::filesystem::path(real).parent_path();
        std::error_code ec;
        if (!folder.empty() && !throughALink) std::filesystem::create_directories(folder, ec);
        if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
          Narrow(StoreAccess::Unreadable, throughALink ? Why::LinkGone : Why::CannotMake, real);
        else if (!folder.empty() && faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
          Narrow(StoreAccess::Unreadable, Why::CannotMake);
        return;
      }
      case store::ReadStore::Ours:
        tree = std::move(read.tree);
        id = read.id;
        known = true;
        if (!read.writable) Narrow(StoreAccess::ReadOnly, read.why, read.detail);
        return;
      case store::ReadStore::NotOurs:
        tree = std::move(read.tree);
        id = read.id;
        known = true;
        Narrow(StoreAccess::ReadOnly, Why::NotOurs);
        return;
      case store::ReadStore::InUse:
        Narrow(StoreAccess::InUse, Why::InUse);
        return;
      case store::ReadStore::Unreadable:
        Narrow(StoreAccess::Unreadable, read.why, read.detail);
        return;
    }
  }

  // The path names another file than the one read: it is sorted as at the start. True when saves
  // go on (into the file there now, or one made anew).
  bool Resort() {
    store::ReadStore read = store::Read(path, Registry::InUseWait());
    switch (read.kind) {
      case store::ReadStore::Missing:
        known = false;
        return true;
      case store::ReadStore::Ours:
        if (read.writable && !read.tables) {
          // An empty file moved over the store is met as a deleted one: it takes the whole of the
          // run's settings, not only what waits.
          id = read.id;
          known = true;
          return true;
        }
        if (read.writable) {
          // A store of ours put back: it keeps what it holds and takes what waits.
          tree = std::move(read.tree);
          id = read.id;
          known = true;
          for (const Op& op : pending) store::ApplyToTree(tree, op);
          return true;
        }
        Narrow(StoreAccess::ReadOnly, read.why, read.detail);
        return false;
      case store::ReadStore::InUse:
        why = Why::InUse;
        writeBusy = true;
        return false;
      case store::ReadStore::Unreadable:
        if (read.why == Why::NoCopy) {
          Narrow(StoreAccess::ReadOnly, Why::NoCopy, read.detail);
          return false;
        }
        [[fallthrough]];
      case store::ReadStore::NotOurs:
        Narrow(StoreAccess::ReadOnly, Why::Replaced);
        return false;
    }
    return false;
  }

  // Makes every write waiting, in one transaction; false when they still wait (or were dropped with
  // a store that is no longer ours). A patient save waits for another program's lock as long as a
  // read would; after a save that failed, the next impatient ones only try.
  bool Save(bool patient) {
    try {
      return SaveNow(patient);
    } catch (...) {
      // Out of memory, or the like: what waits is kept for the next save.
      why = Why::WriteFailed;
      writeBusy = true;
      return false;
    }
  }

  bool SaveNow(bool patient) {
    if (!Usable()) return false;
    if (pending.empty() && known) return true;
    const int wait = patient || !writeBusy ? Registry::InUseWait() : 0;
    for (int round = 0; round < 4; ++round) {
      store::FileId now;
      store::Saved saved;
      if (!store::IdOf(path, now)) {
        if (errno != ENOENT) {
          why = Why::CannotWrite;
          writeBusy = true;
          return false;
        }
        // Nothing at the path (deleted meanwhile, or not made yet): made anew with the whole of the
        // run's settings.
        saved = store::Make(path, tree, pending, id, wait, why, detail);
        if (saved == store::Saved::Yes) known = true;
      } else if (!known || !(now == id)) {
        if (!Resort()) return false;
        continue;
      } else {
        saved = store::Write(path, id, tree, pending, wait, why, detail);
      }
      switch (saved) {
        case store::Saved::Yes:
          pending.clear();
          writeBusy = false;
          why = Why::None;
          return true;
        case store::Saved::Busy:
        case store::Saved::Failed:
          writeBusy = true;
          return false;
        case store::Saved::Replaced:
          known = false;
          continue;
        case store::Saved::NotOurs:
          Narrow(StoreAccess::ReadOnly, Why::NotOurs);
          return false;
      }
    }
    return false;
  }

  std::string Message() const {
    const std::string file = "\"" + path + "\"";
    const std::string lost =
        " The options, window places and other choices changed in this session are not saved.";
    const bool read = access == StoreAccess::Usable || access == StoreAccess::ReadOnly;
    switch (why) {
      case Why::InUse:
        return access == StoreAccess::Usable ? "The settings could not be saved in " + file +
                                                   ": another program is using the file." + lost
                                             : "The settings file " + file +
                                                   " is in use by another program. Musdex starts with the "
                                                   "default settings; changes made "
                                                   "now will not be saved.";
      case Why::NotOurs:
        return "The settings store " + file +
               " was not made by Musdex. The settings are read from it, but changes made now will not be "
               "saved "
               "there.";
      case Why::Replaced:
        return "The settings file " + file +
               " was replaced by a file that Musdex did not make. Musdex leaves that file as it is; the "
               "options, "
               "window places and other choices changed since are not saved.";
      case Why::CannotWrite:
        if (access == StoreAccess::Usable)
          return "The settings could not be saved in " + file + ": the file cannot be written." + lost;
        return "The settings store " + file +
               " cannot be written. The settings are read from it, but changes made now will not be saved "
               "there.";
      case Why::CannotRead:
        return "The settings file " + file +
               " cannot be read now: you may not read it. Musdex starts with the default settings and leaves "
               "the "
               "file as it is; changes made now will not be saved.";
      case Why::NotADatabase:
        return "The settings file " + file +
               " cannot be read: it is damaged or is no settings file. Musdex starts with the default "
               "settings "
               "and leaves the file as it is; changes made now will not be saved.";
      case Why::NotAFile:
        return "The settings file " + file +
               " is no file that Musdex can keep settings in. Musdex starts with the default settings; "
               "changes "
               "made now will not be saved.";
      case Why::CannotMake:
        return read ? "The settings could not be saved in " + file + ": the file cannot be made there." + lost
                    : "The settings file " + file +
                          " cannot be made. Musdex starts with the default settings; changes made now will "
                          "not "
                          "be saved.";
      case Why::DiskFull:
        return "The settings could not be saved in " + file + ": the disk is full." + lost;
      case Why::NoCopy:
        return "The settings file " + file + " cannot be read now: Musdex reads it through a copy, and " +
               detail + "." +
               (access == StoreAccess::Unreadable ? " Musdex starts with the default settings and leaves the "
                                                    "file as it is; changes made now "
                                                    "will not be saved."
                                                  : lost);
      case Why::SideFile:
        if (access == StoreAccess::Usable)
          return "The settings could not be saved in " + file + ": \"" + detail +
                 "\" beside it is no plain file." + lost;
        return "The settings store " + file + " cannot be written: \"" + detail +
               "\" beside it is no plain file. The settings are read from it, but changes made now will not "
               "be saved there.";
      case Why::LinkGone:
        if (access == StoreAccess::Usable)
          return "The settings could not be saved in " + file + ": it is a link to \"" + detail +
                 "\", which is gone with its folder." + lost;
        return "The settings file " + file + " is a link to \"" + detail +
               "\", whose folder is gone. Musdex starts with the default settings; changes made now will not "
               "be saved.";
      case Why::Damaged:
        return "The settings could not be saved in " + file + ": the file is damaged." + lost;
      case Why::WriteFailed:
      case Why::None:
        break;
    }
    return "The settings could not be saved in " + file + "." + lost;
  }
};

namespace {

std::mutex g_storesMutex;

// The stores of the process this one was forked from: never used nor closed here.
void KeepParents(std::shared_ptr<Registry::Impl> store) {
  static auto* kept = new std::vector<std::shared_ptr<Registry::Impl>>;
  kept->push_back(std::move(store));
}

std::map<std::string, std::shared_ptr<Registry::Impl>>& Stores() {
  static auto* stores = new std::map<std::string, std::shared_ptr<Registry::Impl>>;
  return *stores;
}

// The store of a hive for this process, read on first use. A child process made by fork reads its
// own: what the parent read and waits to save is the parent's.
std::shared_ptr<Registry::Impl> StoreOf(const std::string& path) {
  const std::lock_guard lock(g_storesMutex);
  auto& slot = Stores()[path];
  if (slot && slot->pid != getpid()) {
    KeepParents(std::move(slot));
    slot.reset();
  }
  if (!slot) {
    // What still waits at exit (a run without a close) is saved then; nothing is told. The save uses
    // nothing that static destruction ends: the stores are never destroyed, the rest is constant.
    static const bool saveAtExit = std::atexit([] {
                                     const std::lock_guard lock(g_storesMutex);
                                     for (auto& [path, store] : Stores()) {
                                       if (!store || store->pid != getpid()) continue;
                                       const std::lock_guard saving(store->mutex);
                                       if (!store->closed && !store->pending.empty()) store->Save(true);
                                     }
                                   }) == 0;
    (void)saveAtExit;
    slot = std::make_shared<Registry::Impl>();
    slot->path = path;
    slot->pid = getpid();
    const std::lock_guard open(slot->mutex);
    slot->Setup();
  }
  return slot;
}

std::atomic<int> g_inUseWaitMs{0};

// The whole path of a key given to an object: relative ones under its open key.
std::vector<std::string> FullPath(const std::string& current, const std::string& key,
                                  const std::vector<std::string>& parts) {
  const bool absolute = !key.empty() && key.front() == '\\';
  std::vector<std::string> full = absolute ? std::vector<std::string>() : store::SplitKey(current);
  full.insert(full.end(), parts.begin(), parts.end());
  return full;
}

std::vector<std::string> FullPath(const std::string& current, const std::string& key) {
  return FullPath(current, key, store::SplitKey(key));
}

bool Absolute(const std::string& key) {
  return !key.empty() && key.front() == '\\';
}

}  // namespace

int Registry::InUseWait() {
  const int set = g_inUseWaitMs.load();
  return set > 0 ? set : InUseWaitMs;
}

void Registry::SetInUseWaitForTests(int ms) {
  g_inUseWaitMs.store(ms);
}

std::string Registry::DefaultHivePath() {
  if (const char* env = std::getenv("MUSDEX_REGISTRY"); env && *env) return env;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/Musdex/registry.sqlite";
}

Registry::Registry(const std::string& hivePath) : impl_(StoreOf(hivePath)) {
  const std::lock_guard lock(impl_->mutex);
  ++impl_->objects;
}

// The last object of a run of writes saves them: a whole settings save is one transaction.
Registry::~Registry() {
  if (impl_->pid != getpid()) return;
  const std::lock_guard lock(impl_->mutex);
  if (--impl_->objects == 0 && !impl_->closed && !impl_->pending.empty()) impl_->Save(false);
}

StoreAccess Registry::Access(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  const std::lock_guard lock(store->mutex);
  return store->access;
}

void Registry::ForgetHive(const std::string& hivePath) {
  const std::lock_guard lock(g_storesMutex);
  const auto it = Stores().find(hivePath);
  if (it == Stores().end()) return;
  if (it->second && it->second->pid != getpid()) KeepParents(std::move(it->second));
  Stores().erase(it);
}

namespace {

// Shows what the store decided to tell, outside its lock: the message runs an event loop, in which
// other windows and threads may use the store.
bool Tell(const std::string& text) {
  if (text.empty()) return false;
  ShowMessage("Musdex", text, Buttons::Ok, Icon::Warning);
  return true;
}

}  // namespace

bool Registry::TellOnceIfNotSaved(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  std::string text;
  {
    const std::lock_guard lock(store->mutex);
    if (store->access == StoreAccess::Usable || store->told) return false;
    store->told = true;
    text = store->Message();
  }
  return Tell(text);
}

bool Registry::SaveBeforeClose(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  std::string text;
  {
    const std::lock_guard lock(store->mutex);
    if (!store->closed) {
      store->Save(true);
      store->closed = true;
    }
    if (store->told || (store->Usable() && store->pending.empty())) return false;
    store->told = true;
    text = store->Message();
  }
  return Tell(text);
}

bool Registry::SavesPending(const std::string& hivePath) {
  const auto store = StoreOf(hivePath);
  const std::lock_guard lock(store->mutex);
  return !store->pending.empty();
}

bool Registry::OpenKey(const std::string& key, bool create) {
  const std::lock_guard lock(impl_->mutex);
  store::Tree& tree = impl_->tree;
  const int64_t start = Absolute(key) ? 0 : currentId_;
  if (!tree.Alive(start)) return false;  // deleted since it was opened
  const std::vector<std::string> parts = store::SplitKey(key);
  int64_t id = tree.Resolve(start, parts);
  std::vector<std::string> full = FullPath(current_, key, parts);
  if (id < 0 && create && impl_->Usable()) {
    id = tree.Make(start, parts);
    Op op;
    op.kind = Op::MakeKey;
    op.key = full;
    impl_->Queue(std::move(op));
  }
  if (id < 0) return false;
  current_ = store::JoinKey(full);
  currentId_ = id;
  return true;
}

void Registry::CloseKey() {
  current_.clear();
  currentId_ = 0;
}

std::string Registry::ReadString(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  const Found found = impl_->tree.Value(currentId_, name);
  return found.type == RegDataType::rdString ? found.bytes : std::string();
}

int32_t Registry::ReadInteger(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  const Found found = impl_->tree.Value(currentId_, name);
  if (found.type != RegDataType::rdInteger) throw RegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(found.integer);
}

bool Registry::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::vector<uint8_t> Registry::ReadBinary(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  const Found found = impl_->tree.Value(currentId_, name);
  if (found.type != RegDataType::rdBinary) throw RegistryError("Invalid data type for '" + name + "'");
  return std::vector<uint8_t>(found.bytes.begin(), found.bytes.end());
}

namespace {

void Put(Registry::Impl& impl, int64_t key, const std::string& path, const std::string& name, Found value) {
  const std::lock_guard lock(impl.mutex);
  // Dropped in a store that is not written, and in a key deleted since it was opened.
  if (!impl.Usable() || !impl.tree.Alive(key)) return;
  // Written even when the run holds that value already: another program may have changed it in the
  // file, and a list written whole must land whole.
  impl.tree.Put(key, name, value);
  Op op;
  op.kind = Op::Put;
  op.key = store::SplitKey(path);
  op.name = name;
  op.value = std::move(value);
  impl.Queue(std::move(op));
}

}  // namespace

void Registry::WriteString(const std::string& name, const std::string& value) {
  Put(*impl_, currentId_, current_, name, Found{RegDataType::rdString, 0, value});
}

void Registry::WriteInteger(const std::string& name, int32_t value) {
  Put(*impl_, currentId_, current_, name, Found{RegDataType::rdInteger, value, {}});
}

void Registry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void Registry::WriteBinary(const std::string& name, const void* data, size_t size) {
  Found value{RegDataType::rdBinary, 0, {}};
  if (size) value.bytes.assign(static_cast<const char*>(data), size);
  Put(*impl_, currentId_, current_, name, std::move(value));
}

bool Registry::ValueExists(const std::string& name) const {
  return GetDataType(name) != RegDataType::rdUnknown;
}

RegDataType Registry::GetDataType(const std::string& name) const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tree.Value(currentId_, name).type;
}

bool Registry::DeleteValue(const std::string& name) {
  const std::lock_guard lock(impl_->mutex);
  if (!impl_->Usable() || !impl_->tree.Alive(currentId_)) return false;
  // Deleted in the file also when the run does not hold it: another program may have written it.
  const bool held = impl_->tree.DeleteValue(currentId_, name);
  Op op;
  op.kind = Op::DeleteValue;
  op.key = store::SplitKey(current_);
  op.name = name;
  impl_->Queue(std::move(op));
  return held;
}

std::vector<std::string> Registry::GetValueNames() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tree.ValueNames(currentId_);
}

std::vector<std::string> Registry::GetKeyNames() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tree.KeyNames(currentId_);
}

bool Registry::HasSubKeys() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tree.HasKeys(currentId_);
}

bool Registry::KeyExists(const std::string& key) const {
  const std::lock_guard lock(impl_->mutex);
  const int64_t start = Absolute(key) ? 0 : currentId_;
  return impl_->tree.Alive(start) && impl_->tree.Resolve(start, store::SplitKey(key)) >= 0;
}

bool Registry::DeleteKey(const std::string& key) {
  const std::lock_guard lock(impl_->mutex);
  const std::vector<std::string> parts = store::SplitKey(key);
  if (parts.empty() || !impl_->Usable()) return false;  // the root itself stays
  const int64_t start = Absolute(key) ? 0 : currentId_;
  if (!impl_->tree.Alive(start)) return false;
  const int64_t id = impl_->tree.Resolve(start, parts);
  if (id == 0) return false;
  if (id > 0) impl_->tree.DeleteKey(id);
  // Deleted in the file also when the run does not hold it (another program may have made it), so
  // that what is written after lands alone; a row that is no key is no key in the file either.
  Op op;
  op.kind = Op::DeleteKey;
  op.key = FullPath(current_, key);
  impl_->Queue(std::move(op));
  return id > 0;
}

}  // namespace platform
