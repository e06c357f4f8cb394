#pragma once
// URL: splits "scheme://user:password@host:port/path?query" into its parts and builds it back.
// Every text is a copy of its own on the locked heap, or null.

class URL {
 public:
  URL();
  explicit URL(const char* text);  // empty, then Parse(text)
  ~URL();
  URL(const URL&) = delete;
  URL& operator=(const URL&) = delete;

  // Frees every part and Text; back to empty (Port 80).
  void Clear();
  // Frees Host only.
  void FreeHost();
  // Clear, then split the text (cut at its first blank or control character). A text without "://"
  // has no scheme and no host unless it holds a "@". A port that is not a number in 0..65535 reads
  // as 0, which no connection accepts.
  void Parse(const char* text);
  // Builds the text back into Text and returns it: scheme "://" user ":" password "@" host ":" port,
  // then the path or "/"; only the path (or "/") when there is no host. The port is written whenever
  // it is not 0 (so ":80" too). An empty text when memory ran out; never null.
  const char* GetText();
  // The buffer size GetText needs: 40 plus the lengths of scheme, user, password, host and path.
  int TextSize() const;

  char* Scheme = nullptr;    // before "://"
  char* Host = nullptr;      // host name or dotted address
  char* Path = nullptr;      // "/" and everything after the authority (query included), null for "/"
  char* User = nullptr;      // user information before its first ":"
  char* Password = nullptr;  // user information after its first ":"
  char* Text = nullptr;      // the text last built by GetText
  int Port = 80;
};
