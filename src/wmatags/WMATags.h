#pragma once
// WMA attribute library: the C interface the tag binding loads by name at run time
// (libWMATags.so beside the program). Texts are UTF-8.
//
// Attribute indexes: 0 title, 1 artist, 2 album, 3 year, 4 genre, 5 comment (texts, read and
// written), 6 length in seconds and 7 bit rate in kbit/s (from the file's properties, read only),
// 8 track number (read and written).

#ifdef __cplusplus
extern "C" {
#endif

#define WMAT_EXPORT __attribute__((visibility("default")))

typedef struct WMATFile* WMAT_HANDLE;

enum {
  WMAT_TITLE = 0,
  WMAT_ARTIST = 1,
  WMAT_ALBUM = 2,
  WMAT_YEAR = 3,
  WMAT_GENRE = 4,
  WMAT_COMMENT = 5,
  WMAT_LENGTH = 6,
  WMAT_BITRATE = 7,
  WMAT_TRACK = 8
};

// Opens a WMA (ASF) file; 0 when it cannot be opened or is not a whole ASF file.
WMAT_EXPORT WMAT_HANDLE WMAT_OpenA(const char* path);

// Closes the handle; attributes set since the open are written to the file first: into a copy
// beside it that takes its place once it holds the same audio, so a failed write leaves the file
// as it was (the folder has to be writable).
// 1 when everything set reached the file (or nothing was set), 0 when the write failed.
WMAT_EXPORT int WMAT_Close(WMAT_HANDLE handle);

// Copies the attribute's text into buffer: always zero-terminated, at most size - 1 bytes cut on a
// character boundary, the empty text for an absent attribute or a bad handle. Returns the number of
// bytes written before the terminator.
WMAT_EXPORT int WMAT_GetAttrA(WMAT_HANDLE handle, unsigned char index, char* buffer, int size);

// Sets a text attribute (0-5, 8); the empty text clears it. Takes effect at WMAT_Close.
// 1 when accepted, 0 for a bad handle, a read-only attribute or a file opened read-only.
WMAT_EXPORT int WMAT_SetAttrA(WMAT_HANDLE handle, unsigned char index, const char* text);

// The attribute's integer value (year, length, bit rate, track), 0 when absent.
WMAT_EXPORT int WMAT_GetIntAttr(WMAT_HANDLE handle, unsigned char index);

#ifdef __cplusplus
}
#endif
