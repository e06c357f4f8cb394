#pragma once
// Small rules of the main window's commands that need no widgets: the percent-encoding of search
// texts, the addresses of the web searches and pages, and the checks of file names.
#include <string>
#include <string_view>

class DBRecord;

// Percent-encodes every byte below 32, 127 and above, and each of ; / ? : @ & = + blank " # % < >
// as "%" and two upper-case hex digits; every other byte stays as it is.
std::string UrlEncode(std::string_view text);

// The web stores, in the order of their menus.
enum WebStore { wsUs = 0, wsUk = 1, wsGermany = 2, wsFrance = 3 };
// The search fields of the menus' items (their Tag): 0 artist, 1 title, 2 album.
enum SearchField { sfArtist = 0, sfTitle = 1, sfAlbum = 2 };

// The store's music search for the text; "" for an unknown store.
std::string StoreSearchUrl(int store, std::string_view text);
// The CD database's search for the text in a field; "" for an unknown field.
std::string CddbSearchUrl(std::string_view text, int field);
// The store's music page; "" for an unknown store.
std::string StoreHomeUrl(int store);
// The maker's gift page.
std::string GiftPageUrl();
// The documentation file beside the program in that folder.
inline constexpr const char* DocumentationFileName = "Rereva Ruvu.txt";
// What Help/Documentation says when the file at path is not there (language file number 195).
std::string MissingDocumentationText(const std::string& path);

// A file name as typed for a rename: one name in the track's folder. "" when it is acceptable,
// else why not.
std::string CheckNewFileName(std::string_view name);

// The name a record's file gets in another folder: its last component only, so that a catalogue
// naming "../x" or an absolute path cannot place a copy outside the folder; "" when nothing usable
// is left.
std::string PlainFileName(std::string_view fileName);

// Why the record's path may not be deleted as its own file: it fails StoredPathProblem or names
// no regular file (a link, folder or device). "" when it may.
std::string OwnTrackFileProblem(const DBRecord& record);
