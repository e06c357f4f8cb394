#pragma once
// QorHTTP: a small HTTP/1.1 client (and request reader) for the update library. It connects
// directly or through an HTTP proxy, sends a GET, reads the status line and headers, and reads the
// body (chunked, Content-Length, or until the connection closes) into memory or into a file,
// resuming a partial file with a Range request. One client serves one update check and is driven by
// one thread; only Abort() may be called from another.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/FileTime.h"
#include "updater/Parseurl.h"
#include "updater/Qorstring.h"

// Called by the body readers with the running total of body bytes received in this transfer
// (bytes already in a resumed file not counted).
using ProgressCallback = std::function<void(int received)>;

// Results of QorHTTP::Get.
constexpr int QORHTTP_SUCCESS = 0;
constexpr int QORHTTP_FAILURE = 2;

// QorHTTP::Kind: what the last start line was.
enum : uint16_t {
  HTTP_KIND_NONE = 0,     // none read, or reading failed
  HTTP_KIND_REQUEST = 1,  // a request with another method
  HTTP_KIND_GET = 2,
  HTTP_KIND_HEAD = 3,
  HTTP_KIND_POST = 4,
  HTTP_KIND_PUT = 5,
  HTTP_KIND_RESPONSE = 6,
};

// QorHTTP::Flags bits.
constexpr uint32_t HTTP_FLAG_CACHEABLE = 1u << 0;
constexpr uint32_t HTTP_FLAG_CHUNKED = 1u << 1;
constexpr uint32_t HTTP_FLAG_EXPIRES = 1u << 2;
constexpr uint32_t HTTP_FLAG_IF_MODIFIED_SINCE = 1u << 3;
constexpr uint32_t HTTP_FLAG_LOCATION = 1u << 4;
constexpr uint32_t HTTP_FLAG_IF_UNMODIFIED_SINCE = 1u << 5;
constexpr uint32_t HTTP_FLAG_NO_CACHE = 1u << 6;
constexpr uint32_t HTTP_FLAG_AUTHORIZATION = 1u << 8;

// Made-up status codes.
constexpr int HTTP_STATUS_NO_STATUS = 400;     // no status line read yet
constexpr int HTTP_STATUS_SOCKET_ERROR = 502;  // reading the header failed
constexpr int HTTP_STATUS_TIMED_OUT = 504;     // a wait took longer than Timeout

class QorHTTP {
 public:
  QorHTTP();
  // Disconnects and frees the body, the lists, the URL, an open output file and every text.
  ~QorHTTP();
  QorHTTP(const QorHTTP&) = delete;
  QorHTTP& operator=(const QorHTTP&) = delete;

  // GET of `url` (absolute, "http://host[:port]/path"). With keepAlive the connection is kept for the
  // next Get to the same host and port when the response allows it (body fully read with a
  // Content-Length, and neither side asked to close). `headers`: extra request lines, may be null.
  // With `outputFile`, the body goes to that file: a non-empty file is resumed with a Range request;
  // the file is opened only after a 200, 203 or 206 status (206 appends and must answer exactly the
  // requested offset with a body exactly as long as its range, else it fails and the file is cut back
  // to its length before; anything else rewrites the file). Without it the body goes to Body/Length,
  // at most MaxBodySize bytes. QORHTTP_SUCCESS when the status was 200/203/206 and the whole body
  // arrived, else QORHTTP_FAILURE.
  int Get(const char* url, bool keepAlive, QorStringList* headers = nullptr, const char* outputFile = nullptr,
          const ProgressCallback& progress = {});

  // Reads a start line and header lines up to the empty line (a new message resets the state first;
  // otherwise lines are added, as for a chunked trailer). True when a start line was read.
  bool ReadHeader(int timeout, bool newMessage);
  // Sends "<method> <target> HTTP/1.1", the header lines (empty ones skipped) and the empty line.
  // False when the send failed.
  bool SendRequest(const char* method, const char* target, QorStringList* headers);
  // Interprets Headers (Content-Type, Content-Length, Connection, Transfer-Encoding, dates, ...).
  void ParseHeaders(bool newMessage);

  // Opens a connection (through the installed Connector, NetUtils.h), bounded by Timeout.
  bool Connect(const char* host, int port);
  // True when the open connection goes to host (ignoring case) and port and is still alive; a dead
  // or other connection is closed first.
  bool CanReuse(const char* host, int port);
  // Closes the connection and forgets it.
  void Disconnect();
  // Frees Body; Length 0.
  void FreeBody();

  // Body readers; true when the whole body arrived. Each updates Length and calls `progress`.
  bool ReadChunkedBody(const ProgressCallback& progress);
  bool ReadFixedBody(const ProgressCallback& progress);  // ContentLength bytes
  bool ReadBodyUntilClose(const ProgressCallback& progress);
  // Picks the reader the header asks for.
  bool ReadBody(const ProgressCallback& progress);

  // Without a file name: the body goes to memory, true. With one: opens it for writing (append, or
  // create/truncate with mode 0666); true when it opened.
  bool OpenOutput(const char* fileName, bool append);
  // Closes the output file; false when a write or the close failed.
  bool CloseOutput();

  // From any thread: ends the running transfer as a failure (the socket is shut down, the owning
  // thread closes it; a name lookup or connect in progress gives up at once). Harmless when nothing
  // runs; a kept connection is then simply not reused.
  void Abort();
  // From any thread: Abort, and every later transfer fails at once, so that a stop cannot miss a
  // transfer that had not begun when it came.
  void Cancel();
  bool IsAborted() const { return aborted_.load(); }

  // ---- State, in the order of the message object ----
  bool KeepAlive = false;  // the last response's Connection or Proxy-Connection said "keep-alive"
  uint16_t Kind = HTTP_KIND_NONE;
  QorString Method;                  // first word of the last start line
  QorString VersionText;             // protocol word of the last request line
  bool Http11 = false;               // the last start line named HTTP/1.1
  URL* Url = nullptr;                // URL of the last request sent, or named by a request line read
  QorStringList* Headers = nullptr;  // header lines of the last message, arrival order
  int Timeout = 15;                  // seconds, every wait for data and the connect
  bool Connected = false;
  int Socket = -1;  // changed only by the owning thread; other threads call Abort()
  int Status = 0;
  int64_t Length = 0;       // body bytes received (in this transfer)
  QorString ContentType;    // as received
  QorString Location;       // lower-cased
  QorString Range;          // after "bytes=" of a Range header, lower-cased
  QorString Authorization;  // as received
  platform::SystemTime LastModified, Expires, IfModifiedSince, IfUnmodifiedSince;
  char* Body = nullptr;  // body in memory, Length bytes followed by a NUL not counted
  uint32_t Flags = 0;    // HTTP_FLAG_*
  QorString ConnectedHost;
  int ConnectedPort = 0;
  int Output = -1;  // descriptor of the file being written, else -1
  QorString Proxy;  // "http://host:port" of the proxy; empty (or no host) for direct

  int64_t ContentLength = -1;        // the Content-Length received; -1 when none (or invalid)
  QorString ContentRange;            // value of Content-Range, as received
  size_t MaxBodySize = 1024 * 1024;  // cap of a body read into memory

 private:
  int TryGet(const char* url, bool keepAlive, QorStringList* headers, const char* outputFile,
             const ProgressCallback& progress, bool allowReuse, bool& retry);
  bool AppendToBody(const char* data, size_t size);
  bool WriteOutput(const char* data, size_t size);
  int ReceivePiece(char* buffer, int size);
  bool ReadJoinedLine(char* buffer, int size, int timeout, int& result);

  std::mutex socketLock_;  // guards Socket against Abort() from another thread
  std::atomic<bool> aborted_{false};
  int abortFd_ = -1;  // readable once Abort() ended the running transfer: wakes a connect in progress
  bool transferring_ = false;     // under socketLock_
  bool cancelled_ = false;        // under socketLock_
  bool framingKnown_ = false;     // the last body ended by its own length
  bool lengthInvalid_ = false;    // a Content-Length that could not be taken
  bool rangeInvalid_ = false;     // two Content-Range headers that differ
  bool unknownCoding_ = false;    // a transfer coding other than plain chunked
  bool closeAsked_ = false;       // the response said "Connection: close"
  bool headerBytesSeen_ = false;  // any byte of the response arrived
  bool outputFailed_ = false;
  int64_t written_ = 0;      // bytes written to Output since it opened
  int64_t writeLimit_ = -1;  // most bytes Output may take; -1 no limit
  size_t bodyCapacity_ = 0;
  std::string joinedLine_;  // the last line read by ReadJoinedLine
};
