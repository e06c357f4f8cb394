#pragma once
// Reading, writing and removing the tags of an audio file by its extension, and the binding of the
// two outside tag libraries: id3lib (ID3v2 frames) and libWMATags (WMA attributes). Both are loaded
// by name only around one user-level operation; a library that is missing, or lacks a function, is
// simply not used. MPEG data and the ID3v1 tag need neither library.
//
// The binding state is process-wide: loading, unloading and writing run on one thread. Reading
// (ReadTags, ReadTagsOfOpenFile) may run on several threads at once while the libraries stay
// loaded: id3lib is given a tag object of its own per file; libWMATags reads one file at a time.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class DBRecord;

// Loads and binds both libraries; one already loaded stays as it is. Not nested: one
// UnloadTagLibraries ends the binding for every caller.
void LoadTagLibraries();
void UnloadTagLibraries();
// The libraries bound for one operation, whatever way it ends.
class TagLibraryScope {
 public:
  TagLibraryScope() { LoadTagLibraries(); }
  ~TagLibraryScope() { UnloadTagLibraries(); }
  TagLibraryScope(const TagLibraryScope&) = delete;
  TagLibraryScope& operator=(const TagLibraryScope&) = delete;
};
void UnloadId3Lib();
void UnloadWmaTags();
bool Id3LibLoaded();
bool WmaTagsLoaded();

// Fills a record from the file: "mp3", "mp2" and "ape" the MPEG way (MPEG data, ID3v1, then ID3v2
// frames over it), "wma" through WMATags. False for any other extension (record untouched), and
// when the tag library that the file needs is not loaded. Of an ID3v2 tag the frames are read up
// to the first damaged one (one that overruns the tag or the file); compressed frames are inflated
// by us, encrypted ones skipped; a tag whose header is damaged is left unread. A first ID3v2 tag of
// version 2.4, which id3lib does not read, is read by our own reader (Id3v24tag.h).
bool ReadTags(std::string_view path, DBRecord& record);
// ReadTags of a regular file that the caller holds open for reading (its descriptor and size, and
// the path it was opened by, which gives the extension). MPEG files are read through the
// descriptor alone; the outside WMA library opens WMA files by their path.
bool ReadTagsOfOpenFile(int fd, uint64_t size, std::string_view path, DBRecord& record);

// Writes the record's tags into the file named by its FullPath: an ID3v1 tag into MPEG files, the
// attributes of WMA files. True when something was written. An ID3v1 tag goes only into a file
// that may take one (Mp3Info::MayChangeTag), whatever its name says: one opening of the file, locked,
// is analysed and written. On failure the reason goes to `why` when it is given; without it, a
// failed ID3v1 write shows its message instead.
bool WriteTags(const DBRecord& record, std::string* why = nullptr);

// Removes the tags: the ID3v1 tag of an MPEG file (ID3v2 stays), the attributes of a WMA file.
// True when something was removed or cleared. False with `why` left empty when there was nothing
// to remove; with the reason when the file may not or could not lose its tag.
bool RemoveTags(std::string_view path, std::string* why = nullptr);

// What every command that writes or removes a record's tags goes through. Refused, with the reason
// in `refused` and nothing touched, when the record's stored path may not steer a write
// (StoredPathProblem) or its file is another format's than its name says; otherwise WriteTags or
// RemoveTags of its FullPath, after which the record takes the file's new size and time. True when
// something was written or removed; every failure sets `refused` ("" only when a removal found
// nothing to remove).
bool WriteRecordTags(DBRecord& record, std::string* refused = nullptr);
bool RemoveRecordTags(DBRecord& record, std::string* refused = nullptr);

// Whether the path names a WMA file, as the tag dispatch above tells it (by its extension).
bool IsWmaPath(std::string_view path);

bool ReadMpegInfo(std::string_view path, DBRecord& record);
bool ReadId3v2Tag(std::string_view path, DBRecord& record);
bool ReadWmaTags(std::string_view path, DBRecord& record);
// The reason of a failure goes to `why` when it is given.
bool WriteWmaTags(const DBRecord& record, std::string* why = nullptr);
bool ClearWmaTags(std::string_view path, std::string* why = nullptr);
// Cuts the file's last 128 bytes, when they hold an ID3v1 tag of a file that may lose it
// (Mp3Info::MayChangeTag), in one locked opening of the file. False with `why` empty when there is
// no tag to cut.
bool StripId3v1Tag(std::string_view path, std::string* why = nullptr);

// For tests: the names (or paths) given to the loader; an empty text restores the default
// ("libid3-3.8.so.3", and libWMATags.so in the program's own folder). Takes effect at the next load.
void SetTagLibraryNames(const std::string& id3lib, const std::string& wmaTags);
// For tests: id3lib reads the file itself, as when it cannot parse tag bytes handed to it; it is
// then left only tags that are sound whole and hold nothing it mishandles (compressed frames).
void SetId3LinkOnly(bool linkOnly);
// For tests: whether the ID3v2 tags the file starts with are kept from id3lib reading the file
// itself (SetId3LinkOnly), being damaged or holding frames it mishandles; it is then handed only
// their sound frames.
bool Id3v2TagKeptFromId3lib(std::string_view path);
// For tests: called with the path between the analysis of an MPEG file and the change of its ID3v1
// tag made from it, where another program may act; an empty function for none.
void SetBeforeTagChange(std::function<void(const std::string& path)> hook);
