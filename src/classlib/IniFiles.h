#pragma once
// The class library's INI-file object and its registry-INI object: one section of named string
// values each, kept either in a plain INI file or as a subkey of a registry key.
//
// TIniFile reads and writes the INI format itself (not QSettings, which escapes backslashes,
// quotes, commas and blanks its own way and compares names with case): section and key names
// compare without case and without the blanks around them, values come back as stored but for
// the blanks around them and one pair of outer quotes, and every change rewrites the file through
// the safe writer. A name or value the format cannot hold (a line break, NUL, "=" in a key, "]" in
// a section) is refused with an exception instead of corrupting the file.
//
// TRegIniFile keeps a section as a subkey of the key it has open, every value a string.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Registry;
}

namespace classlib {

class TCustomIniFile {
 public:
  virtual ~TCustomIniFile() = default;
  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& fallback) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;
  virtual int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t fallback) = 0;
  virtual void WriteInteger(const std::string& section, const std::string& ident, int32_t value) = 0;
  bool ReadBool(const std::string& section, const std::string& ident, bool fallback);
  void WriteBool(const std::string& section, const std::string& ident, bool value);
  // Names of the sections, of the keys of a section, and the section's "key=value" lines.
  virtual std::vector<std::string> ReadSections() = 0;
  virtual std::vector<std::string> ReadSection(const std::string& section) = 0;
  std::vector<std::string> ReadSectionValues(const std::string& section);
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  bool SectionExists(const std::string& section);
  bool ValueExists(const std::string& section, const std::string& ident);
};

class TIniFile : public TCustomIniFile {
 public:
  // A name without a folder lies in the user's settings folder (${XDG_CONFIG_HOME:-~/.config}/Musdex).
  explicit TIniFile(const std::string& fileName);
  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& fallback) override;
  // Raises Exception "Unable to write to <file>" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  // Decimal, or hexadecimal after "0x"; the fallback for anything else.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t fallback) override;
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value) override;
  std::vector<std::string> ReadSections() override;
  std::vector<std::string> ReadSection(const std::string& section) override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  // Every change is written at once; nothing is left to flush.
  void UpdateFile() {}

 private:
  std::vector<std::string> Load(bool* crlf = nullptr) const;
  void Save(const std::vector<std::string>& lines, bool crlf) const;
  std::string fileName_;
};

class TRegIniFile : public TCustomIniFile {
 public:
  // Opens (and makes) the key in the current user's hive; when it cannot (a damaged key table), reads
  // give their fallbacks and writes do nothing.
  explicit TRegIniFile(const std::string& keyPath);
  ~TRegIniFile() override;
  // Opens another key, absolute ("\...") or below the open one; false when it is missing and
  // create is false.
  bool OpenKey(const std::string& key, bool create);
  std::string CurrentPath() const;

  // A value of another registry type raises ERegistryException "Invalid data type for '<name>'".
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& fallback) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  // A string value is read as decimal text (the fallback when it is none), an integer value as it is.
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t fallback) override;
  // Written as decimal text, as every value of this object is a string.
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value) override;
  // The subkeys of the open key.
  std::vector<std::string> ReadSections() override;
  std::vector<std::string> ReadSection(const std::string& section) override;
  // Deletes the subkey with everything below it.
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;

 private:
  // Runs with the section's subkey open (made when create is set); false when it is missing.
  template <class F>
  bool InSection(const std::string& section, bool create, F&& action);
  std::unique_ptr<platform::Registry> registry_;
  // False while no key is open: the registry would stay at its root, so nothing is read or written
  // there.
  bool open_ = false;
};

}  // namespace classlib
