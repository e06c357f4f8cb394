#include "updater/QorHTTP.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "updater/Allocator.h"
#include "updater/NetUtils.h"
#include "updater/Netdate.h"

namespace {

constexpr int kLineBuffer = 1024;             // one read of a header line
constexpr int kChunkLineBuffer = 512;         // one read of a chunk-size line
constexpr size_t kMaxJoinedLine = 16 * 1024;  // a header line longer than one read is joined up to this
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr uint32_t kMaxHeaderLines = 256;
constexpr int kBodyBuffer = 64 * 1024;  // file bodies stream through a buffer of this size
constexpr int kMaxLeadingEmptyLines = 8;

// Header names and values, schemes, host names and chunk sizes are ASCII by protocol: ASCII's case rules
// here.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// Comma-separated tokens of a header value, trimmed and lower-cased.
bool HasToken(const std::string& lowerValue, const char* token) {
  size_t start = 0;
  while (start <= lowerValue.size()) {
    size_t end = lowerValue.find(',', start);
    if (end == std::string::npos) end = lowerValue.size();
    if (Trim(lowerValue.substr(start, end - start)) == token) return true;
    start = end + 1;
  }
  return false;
}

// A non-negative decimal with nothing else; -1 when it is not one or does not fit.
int64_t ParseLength(const std::string& text) {
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// "bytes first-last/total" (total may be "*"): the first byte offset, -1 when malformed.
int64_t ContentRangeStart(const char* text, int64_t* last) {
  std::string v = Lower(Trim(text ? text : ""));
  if (!StartsWith(v, "bytes")) return -1;
  v = Trim(v.substr(5));
  size_t dash = v.find('-');
  size_t slash = v.find('/');
  if (dash == std::string::npos || slash == std::string::npos || slash < dash) return -1;
  int64_t first = ParseLength(Trim(v.substr(0, dash)));
  int64_t end = ParseLength(Trim(v.substr(dash + 1, slash - dash - 1)));
  if (first < 0 || end < first) return -1;
  *last = end;
  return first;
}

// Cut at the first CR, LF or NUL so a caller's text never adds lines to a request.
std::string OneLine(const char* text) {
  std::string s(text ? text : "");
  size_t cut = s.find_first_of("\r\n");
  if (cut != std::string::npos) s.resize(cut);
  return s;
}

std::string UrlCut(const char* text) {
  std::string s(text ? text : "");
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c <= ' ' || c == 0x7F) {
      s.resize(i);
      break;
    }
  }
  return s;
}

int Clamp(int64_t v) {
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace

QorHTTP::QorHTTP() : Url(new URL), Headers(new QorStringList) {
  abortFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

QorHTTP::~QorHTTP() {
  Disconnect();
  FreeBody();
  CloseOutput();
  delete Headers;
  delete Url;
  if (abortFd_ >= 0) close(abortFd_);
}

void QorHTTP::Cancel() {
  {
    std::lock_guard<std::mutex> guard(socketLock_);
    cancelled_ = true;
  }
  Abort();
}

void QorHTTP::Abort() {
  std::lock_guard<std::mutex> guard(socketLock_);
  if (transferring_) {
    aborted_ = true;
    uint64_t one = 1;
    if (abortFd_ >= 0) (void)!write(abortFd_, &one, sizeof one);
  }
  // Only the owning thread closes: closing here could hand the number to another descriptor while
  // the worker still waits on it.
  if (Socket >= 0) shutdown(Socket, SHUT_RDWR);
}

bool QorHTTP::Connect(const char* host, int port) {
  Disconnect();
  if (aborted_) return false;
  int sock = OpenConnection(host ? host : "", port, Timeout, abortFd_);
  if (sock < 0) {
    Status = 0;
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(socketLock_);
    if (aborted_) {
      close(sock);
      Status = 0;
      return false;
    }
    Socket = sock;
  }
  Connected = true;
  ConnectedHost.Assign(host);
  ConnectedPort = port;
  return true;
}

bool QorHTTP::CanReuse(const char* host, int port) {
  if (!Connected || Socket < 0) return false;
  if (host && ConnectedHost.Text && strcasecmp(ConnectedHost.Text, host) == 0 && port == ConnectedPort &&
      IsSocketAlive(Socket))
    return true;
  Disconnect();
  return false;
}

void QorHTTP::Disconnect() {
  int sock;
  {
    std::lock_guard<std::mutex> guard(socketLock_);
    sock = Socket;
    Socket = -1;
  }
  if (sock >= 0) close(sock);
  Connected = false;
  KeepAlive = false;
  ConnectedHost.Clear();
  ConnectedPort = 0;
}

void QorHTTP::FreeBody() {
  LockedFree(Body);
  Body = nullptr;
  bodyCapacity_ = 0;
  Length = 0;
}

bool QorHTTP::OpenOutput(const char* fileName, bool append) {
  CloseOutput();
  outputFailed_ = false;
  if (!fileName) return true;
  // Only a regular file: opening a pipe would wait for a reader for ever, and the worker with it.
  // Not blocking for the open; the flag means nothing to a regular file's writes.
  int fd = open(fileName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (!append && ftruncate(fd, 0) != 0)) {
    close(fd);
    return false;
  }
  Output = fd;
  written_ = 0;
  writeLimit_ = -1;
  return true;
}

bool QorHTTP::CloseOutput() {
  bool ok = !outputFailed_;
  if (Output >= 0) {
    if (close(Output) != 0) ok = false;
    Output = -1;
  }
  outputFailed_ = false;
  return ok;
}

bool QorHTTP::WriteOutput(const char* data, size_t size) {
  // A part beyond the range asked for is never written.
  if (writeLimit_ >= 0 && static_cast<uint64_t>(size) > static_cast<uint64_t>(writeLimit_ - written_)) {
    outputFailed_ = true;
    return false;
  }
  while (size > 0) {
    ssize_t n = write(Output, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outputFailed_ = true;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    written_ += n;
  }
  return true;
}

bool QorHTTP::AppendToBody(const char* data, size_t size) {
  size_t used = static_cast<size_t>(Length);
  if (size > MaxBodySize || used > MaxBodySize - size) return false;
  size_t need = used + size + 1;  // and the NUL after the body
  if (need > bodyCapacity_) {
    size_t grown = std::max(need, std::min(MaxBodySize + 1, std::max<size_t>(bodyCapacity_ * 2, 4096)));
    char* moved = static_cast<char*>(LockedRealloc(Body, grown));
    if (!moved) {
      Body = nullptr;
      bodyCapacity_ = 0;
      return false;
    }
    Body = moved;
    bodyCapacity_ = grown;
  }
  std::memcpy(Body + used, data, size);
  Body[used + size] = 0;
  return true;
}

int QorHTTP::ReceivePiece(char* buffer, int size) {
  if (aborted_) return -1;
  int got = RecvTimeout(Socket, buffer, size, 0, Timeout);
  if (aborted_) return -1;
  return got;
}

// One line, joining the reads of a line longer than the buffer. `result`: bytes consumed, 0 when
// the peer closed before any byte, -1 on error (or a line past the cap), -2 on time-out.
bool QorHTTP::ReadJoinedLine(char* buffer, int size, int timeout, int& result) {
  std::string joined;
  int total = 0;
  for (;;) {
    int r = ReadLine(Socket, buffer, size, timeout);
    if (aborted_) r = -1;
    if (r <= 0) {
      if (r == 0 && total > 0) break;  // the line was cut by the peer's close
      result = r;
      return false;
    }
    if (r > 0) headerBytesSeen_ = true;
    total += r;
    size_t len = std::strlen(buffer);
    joined.append(buffer, len);
    if (joined.size() > kMaxJoinedLine) {
      result = -1;
      return false;
    }
    if (len < static_cast<size_t>(r) || r < size - 1) break;  // a line end was taken, or the peer closed
  }
  joinedLine_ = std::move(joined);
  result = total;
  return true;
}

bool QorHTTP::ReadHeader(int timeout, bool newMessage) {
  if (newMessage) {
    KeepAlive = false;
    Kind = HTTP_KIND_NONE;
    Http11 = false;
    Status = HTTP_STATUS_NO_STATUS;
    Headers->Clear();
    headerBytesSeen_ = false;
  }
  if (Socket < 0) {
    Kind = HTTP_KIND_NONE;
    return false;
  }
  char buffer[kLineBuffer];
  size_t headerBytes = 0;
  int emptyLines = 0;
  for (;;) {
    int r = 0;
    if (!ReadJoinedLine(buffer, sizeof buffer, timeout, r)) {
      if (r == -2) Status = HTTP_STATUS_TIMED_OUT;
      if (r == -1) Status = HTTP_STATUS_SOCKET_ERROR;
      KeepAlive = false;
      Kind = HTTP_KIND_NONE;
      return false;
    }
    const std::string& line = joinedLine_;
    headerBytes += static_cast<size_t>(r);
    if (headerBytes > kMaxHeaderBytes || Headers->Count >= kMaxHeaderLines) {
      Status = HTTP_STATUS_SOCKET_ERROR;
      KeepAlive = false;
      Kind = HTTP_KIND_NONE;
      return false;
    }
    if (line.empty()) {
      // Stray line ends before a start line are skipped, as servers sometimes send them.
      if (Kind == HTTP_KIND_NONE && ++emptyLines <= kMaxLeadingEmptyLines) continue;
      break;
    }
    if (Kind == HTTP_KIND_NONE) {
      size_t blank = line.find(' ');
      std::string first = line.substr(0, blank);
      Method.Assign(first.c_str());
      if (StartsWith(line, "HTTP/")) {
        Kind = HTTP_KIND_RESPONSE;
        Http11 = line.compare(5, 3, "1.1") == 0;
        if (blank != std::string::npos) {
          int status = 0;
          size_t i = blank + 1;
          while (i < line.size() && line[i] == ' ') ++i;
          for (int digits = 0;
               i < line.size() && digits < 4 && std::isdigit(static_cast<unsigned char>(line[i]));
               ++i, ++digits)
            status = status * 10 + (line[i] - '0');
          Status = status;
        }
      } else {
        std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        size_t blank2 = rest.find(' ');
        std::string target = rest.substr(0, blank2);
        Url->Parse(target.c_str());
        VersionText.Clear();
        if (blank2 != std::string::npos) {
          std::string version = rest.substr(blank2 + 1);
          version = version.substr(0, version.find(' '));
          VersionText.Assign(version.c_str());
          Http11 = version == "HTTP/1.1";
        }
        Kind = first == "GET"    ? HTTP_KIND_GET
               : first == "HEAD" ? HTTP_KIND_HEAD
               : first == "POST" ? HTTP_KIND_POST
               : first == "PUT"  ? HTTP_KIND_PUT
                                 : HTTP_KIND_REQUEST;
      }
      continue;
    }
    if (!Headers->Add(line.c_str())) {
      Status = HTTP_STATUS_SOCKET_ERROR;
      KeepAlive = false;
      Kind = HTTP_KIND_NONE;
      return false;
    }
  }
  if (Kind != HTTP_KIND_NONE) ParseHeaders(newMessage);
  return Kind != HTTP_KIND_NONE;
}

void QorHTTP::ParseHeaders(bool newMessage) {
  if (newMessage) {
    LastModified = {};
    ContentType.Clear();
    ContentRange.Clear();
    Range.Clear();
    Length = 0;
    ContentLength = -1;
    lengthInvalid_ = false;
    rangeInvalid_ = false;
    closeAsked_ = false;
    unknownCoding_ = false;
    Flags = (Flags & ~0x1FEu) | HTTP_FLAG_CACHEABLE;
    KeepAlive = false;
  }
  bool rangeSeen = false;
  for (ListNode* n = Headers->List.Head; n && n->Next; n = n->Next) {
    const char* text = reinterpret_cast<StringNode*>(n)->Text;
    std::string line(text);
    std::string lower = Lower(line);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = Trim(line.substr(colon + 1));
    std::string lowerValue = Lower(value);
    if (StartsWith(lower, "content-type:")) {
      ContentType.Assign(value.c_str());
    } else if (StartsWith(lower, "content-length:")) {
      int64_t length = ParseLength(value);
      if (length < 0 || (ContentLength >= 0 && ContentLength != length)) {
        lengthInvalid_ = true;
      } else {
        ContentLength = length;
        Length = length;
      }
    } else if (StartsWith(lower, "content-range:")) {
      // The range that framed the body; a trailer does not change it. Two that differ leave the
      // part's place unknown.
      if (newMessage) {
        if (rangeSeen && Lower(Trim(ContentRange.CStr())) != lowerValue) rangeInvalid_ = true;
        rangeSeen = true;
        ContentRange.Assign(value.c_str());
      }
    } else if (StartsWith(lower, "last-modified:")) {
      ParseNetDate(value.c_str(), LastModified);
    } else if (StartsWith(lower, "connection:") || StartsWith(lower, "proxy-connection:")) {
      if (HasToken(lowerValue, "keep-alive")) KeepAlive = true;
      if (HasToken(lowerValue, "close")) closeAsked_ = true;
    } else if (StartsWith(lower, "transfer-encoding:")) {
      // Only plain "chunked" is understood; a body in any other coding could not be stored as sent.
      size_t comma = lowerValue.rfind(',');
      if (Trim(comma == std::string::npos ? lowerValue : lowerValue.substr(comma + 1)) == "chunked")
        Flags |= HTTP_FLAG_CHUNKED;
      if (lowerValue != "chunked") unknownCoding_ = true;
    } else if (StartsWith(lower, "pragma:")) {
      if (lower.find("no-cache") != std::string::npos) Flags |= HTTP_FLAG_NO_CACHE;
    } else if (StartsWith(lower, "cache-control:")) {
      if (lower.find("no-cache") != std::string::npos || lower.find("must-revalidate") != std::string::npos)
        Flags |= HTTP_FLAG_NO_CACHE;
      if (lower.find("no-cache") != std::string::npos || lower.find("no-store") != std::string::npos ||
          lower.find("private") != std::string::npos)
        Flags &= ~HTTP_FLAG_CACHEABLE;
    } else if (StartsWith(lower, "expires:")) {
      ParseNetDate(value.c_str(), Expires);
      Flags |= HTTP_FLAG_EXPIRES;
    } else if (StartsWith(lower, "location:")) {
      Location.Assign(lowerValue.c_str());
      Flags |= HTTP_FLAG_LOCATION;
    } else if (StartsWith(lower, "if-modified-since:")) {
      ParseNetDate(value.c_str(), IfModifiedSince);
      Flags |= HTTP_FLAG_IF_MODIFIED_SINCE;
    } else if (StartsWith(lower, "if-unmodified-since:")) {
      ParseNetDate(value.c_str(), IfUnmodifiedSince);
      Flags |= HTTP_FLAG_IF_UNMODIFIED_SINCE;
    } else if (StartsWith(lower, "range:")) {
      size_t bytes = lower.find("bytes=");
      if (bytes != std::string::npos) {
        Range.Assign(lower.c_str() + bytes + 6);
        Flags &= ~HTTP_FLAG_CACHEABLE;
      }
    } else if (StartsWith(lower, "authorization:")) {
      Authorization.Assign(value.c_str());
      Flags |= HTTP_FLAG_AUTHORIZATION;
      Flags &= ~HTTP_FLAG_CACHEABLE;
    }
  }
  if (newMessage && (Flags & HTTP_FLAG_CHUNKED)) Length = 0;
}

bool QorHTTP::SendRequest(const char* method, const char* target, QorStringList* headers) {
  if (Socket < 0) return false;
  std::string request = OneLine(method) + " " + OneLine(target) + " HTTP/1.1\r\n";
  if (headers) {
    for (ListNode* n = headers->List.Head; n && n->Next; n = n->Next) {
      std::string line = OneLine(reinterpret_cast<StringNode*>(n)->Text);
      if (!line.empty()) request += line + "\r\n";
    }
  }
  request += "\r\n";
  // One send: separate small sends of each line would wait on delayed acknowledgements.
  return SendAll(Socket, request.data(), request.size());
}

bool QorHTTP::ReadBody(const ProgressCallback& progress) {
  framingKnown_ = false;
  if (unknownCoding_) return false;
  if (Flags & HTTP_FLAG_CHUNKED) return ReadChunkedBody(progress);
  if (lengthInvalid_) return false;
  if (ContentLength > 0) return ReadFixedBody(progress);
  if (ContentLength == 0) {
    Length = 0;
    framingKnown_ = true;
    return true;
  }
  return ReadBodyUntilClose(progress);
}

bool QorHTTP::ReadFixedBody(const ProgressCallback& progress) {
  Length = 0;
  if (ContentLength < 0 || Socket < 0) return false;
  int64_t want = ContentLength;
  if (Output < 0 && static_cast<uint64_t>(want) > MaxBodySize) return false;
  char* buffer = static_cast<char*>(LockedAlloc(kBodyBuffer));
  if (!buffer) return false;
  bool stored = true;
  while (Length < want) {
    int ask = static_cast<int>(std::min<int64_t>(want - Length, kBodyBuffer));
    int got = ReceivePiece(buffer, ask);
    if (got <= 0) break;
    stored = Output >= 0 ? WriteOutput(buffer, static_cast<size_t>(got))
                         : AppendToBody(buffer, static_cast<size_t>(got));
    if (!stored) break;
    Length += got;
    if (progress) progress(Clamp(Length));
  }
  LockedFree(buffer);
  framingKnown_ = stored && Length == want;
  return framingKnown_;
}

bool QorHTTP::ReadBodyUntilClose(const ProgressCallback& progress) {
  Length = 0;
  if (Socket < 0) return false;
  char* buffer = static_cast<char*>(LockedAlloc(kBodyBuffer));
  if (!buffer) return false;
  bool ok = false;
  for (;;) {
    int got = ReceivePiece(buffer, kBodyBuffer);
    if (got == 0) {
      ok = !aborted_;  // a shut-down socket also reads as closed
      break;
    }
    if (got < 0) break;
    if (!(Output >= 0 ? WriteOutput(buffer, static_cast<size_t>(got))
                      : AppendToBody(buffer, static_cast<size_t>(got))))
      break;
    Length += got;
    if (progress) progress(Clamp(Length));
  }
  LockedFree(buffer);
  return ok;
}

bool QorHTTP::ReadChunkedBody(const ProgressCallback& progress) {
  Length = 0;
  if (Socket < 0) return false;
  char* buffer = static_cast<char*>(LockedAlloc(kBodyBuffer));
  if (!buffer) return false;
  char line[kChunkLineBuffer];
  bool ok = true;
  for (;;) {
    int r = 0;
    // A body that ends (closed, timed out, broken) before its last chunk is incomplete.
    if (!ReadJoinedLine(line, sizeof line, Timeout, r)) {
      ok = false;
      break;
    }
    const std::string& sizeLine = joinedLine_;
    if (sizeLine.empty()) continue;
    int64_t size = 0;
    size_t i = 0;
    for (; i < sizeLine.size() && std::isxdigit(static_cast<unsigned char>(sizeLine[i])); ++i) {
      if (size > (INT64_MAX >> 4)) break;
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(sizeLine[i])));
      size = size * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    // Digits, then optional blanks and extensions (";name=value").
    bool sizeOk =
        i > 0 && (i == sizeLine.size() || sizeLine[i] == ';' || sizeLine[i] == ' ' || sizeLine[i] == '\t');
    if (!sizeOk) {
      ok = false;
      break;
    }
    if (size == 0) break;
    int64_t left = size;
    while (left > 0 && ok) {
      int got = ReceivePiece(buffer, static_cast<int>(std::min<int64_t>(left, kBodyBuffer)));
      if (got <= 0) {
        ok = false;
        break;
      }
      if (!(Output >= 0 ? WriteOutput(buffer, static_cast<size_t>(got))
                        : AppendToBody(buffer, static_cast<size_t>(got)))) {
        ok = false;
        break;
      }
      left -= got;
      Length += got;
      if (progress) progress(Clamp(Length));
    }
    if (!ok) break;
    // The line end after the chunk's data.
    if (!ReadJoinedLine(line, sizeof line, Timeout, r) || !joinedLine_.empty()) {
      ok = false;
      break;
    }
  }
  LockedFree(buffer);
  if (!ok) return false;
  // The trailer: its lines join Headers; what it says must not change the response's state.
  int status = Status;
  int64_t length = Length, contentLength = ContentLength;
  uint32_t flags = Flags;
  ReadHeader(Timeout, false);
  Status = status;
  Kind = HTTP_KIND_RESPONSE;
  Length = length;
  ContentLength = contentLength;
  Flags = flags;
  return true;
}

int QorHTTP::Get(const char* url, bool keepAlive, QorStringList* headers, const char* outputFile,
                 const ProgressCallback& progress) {
  {
    std::lock_guard<std::mutex> guard(socketLock_);
    transferring_ = true;
    aborted_ = cancelled_;
    uint64_t pending;
    if (abortFd_ >= 0) (void)!read(abortFd_, &pending, sizeof pending);  // an abort of an earlier Get
  }
  bool retry = false;
  int result =
      aborted_ ? QORHTTP_FAILURE : TryGet(url, keepAlive, headers, outputFile, progress, true, retry);
  // A kept connection the server had already closed fails before any status line: once more afresh.
  if (result != QORHTTP_SUCCESS && retry && !aborted_)
    result = TryGet(url, keepAlive, headers, outputFile, progress, false, retry);
  {
    std::lock_guard<std::mutex> guard(socketLock_);
    transferring_ = false;
  }
  if (aborted_) {
    result = QORHTTP_FAILURE;
    Disconnect();
  }
  return result;
}

int QorHTTP::TryGet(const char* url, bool keepAlive, QorStringList* headers, const char* outputFile,
                    const ProgressCallback& progress, bool allowReuse, bool& retry) {
  retry = false;
  FreeBody();
  Status = 0;
  URL target(url);
  if (!target.Host || !*target.Host || target.Port <= 0 ||
      (target.Scheme && strcasecmp(target.Scheme, "http") != 0))
    return QORHTTP_FAILURE;
  URL proxy;
  if (!Proxy.Empty()) proxy.Parse(Proxy.Text);
  bool viaProxy = proxy.Host && *proxy.Host;  // a proxy setting without a host means none
  const URL& connection = viaProxy ? proxy : target;

  bool reused = allowReuse && CanReuse(connection.Host, connection.Port);
  if (!reused && !Connect(connection.Host, connection.Port)) return QORHTTP_FAILURE;

  int64_t offset = 0;
  if (outputFile) {
    struct stat st;
    if (stat(outputFile, &st) == 0 && S_ISREG(st.st_mode)) offset = st.st_size;
  }
  // The URL the request went to: the proxy's when there is one.
  Url->Parse(viaProxy ? proxy.GetText() : target.GetText());

  // The request: the origin server is named in Host also when a proxy carries it.
  std::string requestTarget = viaProxy ? UrlCut(url) : std::string(target.Path ? target.Path : "/");
  std::string host = std::string(target.Host).substr(0, 1000);
  if (target.Port != 80) host += ":" + std::to_string(target.Port);
  QorStringList lines;
  bool built = lines.Add(("Host: " + host).c_str()) != nullptr;
  if (offset > 0) built = built && lines.Add(("Range: bytes=" + std::to_string(offset) + "-").c_str());
  built = built && lines.Add(keepAlive ? "Connection: Keep-Alive" : "Connection: close");
  if (headers)
    for (ListNode* n = headers->List.Head; n && n->Next; n = n->Next)
      built = built && lines.Add(reinterpret_cast<StringNode*>(n)->Text);
  if (!built) {
    Disconnect();
    return QORHTTP_FAILURE;
  }
  if (!SendRequest("GET", requestTarget.c_str(), &lines)) {
    retry = reused;
    Disconnect();
    return QORHTTP_FAILURE;
  }
  if (!ReadHeader(Timeout, true) || Kind != HTTP_KIND_RESPONSE) {
    retry = reused && !headerBytesSeen_ && Status != HTTP_STATUS_TIMED_OUT;
    Disconnect();
    return QORHTTP_FAILURE;
  }
  if (Status != 200 && Status != 203 && Status != 206) {
    // The body is left unread, so the connection cannot carry another request.
    Disconnect();
    return QORHTTP_FAILURE;
  }
  bool append = false;
  int64_t rangeLength = 0;
  if (Status == 206) {
    // Only the part that starts exactly where the file ends may be appended.
    int64_t last = 0;
    int64_t first = ContentRangeStart(ContentRange.Text, &last);
    rangeLength = last - first + 1;
    if (!outputFile || offset == 0 || first != offset ||
        (ContentLength >= 0 && !(Flags & HTTP_FLAG_CHUNKED) && ContentLength != rangeLength)) {
      Disconnect();
      return QORHTTP_FAILURE;
    }
    append = true;
  }
  if (lengthInvalid_ || rangeInvalid_ || !OpenOutput(outputFile, append)) {
    Disconnect();
    return QORHTTP_FAILURE;
  }
  if (append) writeLimit_ = rangeLength;
  bool ok = ReadBody(progress);
  // A part is appended whole or not at all: whatever its framing, the bytes must be those of its
  // range, else the file goes back to what it held before.
  if (append && (!ok || written_ != rangeLength)) {
    ok = false;
    if (ftruncate(Output, offset) != 0) outputFailed_ = true;
  }
  if (!CloseOutput()) ok = false;
  bool keep = keepAlive && ok && framingKnown_ && !closeAsked_ && (Http11 || KeepAlive) && !aborted_;
  if (!keep) Disconnect();
  return ok ? QORHTTP_SUCCESS : QORHTTP_FAILURE;
}
