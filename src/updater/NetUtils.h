#pragma once
// Plain socket functions under the HTTP client: connecting with a time limit, reading lines and
// pieces with a time limit, sending formatted text. Sockets are POSIX descriptors; sends never raise
// SIGPIPE. Time limits are whole seconds.
#include <cstdint>
#include <functional>
#include <string>

constexpr int INVALID_SOCKET = -1;

// IPv4 address in network byte order: the dotted address itself (no name lookup), else the first
// IPv4 address that name resolution returns; 0xFFFFFFFF (all bits set) when neither works.
uint32_t ResolveHost(const char* host);

// ResolveHost bounded by `timeoutSeconds` (> 0; 0 or less: no limit) and ended early when `cancelFd`
// (>= 0) becomes readable. A dotted address needs no lookup; a name is looked up on a thread of its
// own, left to finish by itself when the wait ends first.
uint32_t ResolveHostWithin(const char* host, int timeoutSeconds, int cancelFd);

// Connects the TCP socket to host:port. Fails for an unresolvable host, an address of 0, a port
// outside 1..65535, a refusal, when `timeoutSeconds` (> 0) pass first (0 or less waits as long as
// the system does), or as soon as `cancelFd` (>= 0) becomes readable, also during the name lookup.
// The socket stays blocking.
bool ConnectTo(int sock, const char* host, int port, int timeoutSeconds = 0, int cancelFd = -1);

// Waits at most `seconds` until the socket is readable, then makes one receive with `flags`:
// bytes received, 0 when the peer closed, -1 on error, -2 when the time ran out.
int RecvTimeout(int sock, void* buffer, int size, int flags, int seconds);

// Reads one line into buffer (at most size - 1 bytes; always NUL-terminated when size > 0), taking
// from the socket exactly the bytes up to and including the first LF or NUL. A line end at the end
// (LF or CR LF) is removed from the text. Result: bytes consumed from the socket, 0 when the peer
// closed before any byte, -1 on error, -2 on time-out (negative even when part of a line was read).
// A line cut by the room returns size - 1 and leaves the rest for the next call.
int ReadLine(int sock, char* buffer, int size, int seconds);

// True when nothing is waiting to be read, or when at least one byte can be peeked; false when the
// socket is closed (by the peer or by shutdown) or broken.
bool IsSocketAlive(int sock);

// Sends all of `data` (looping over partial sends); false on any error.
bool SendAll(int sock, const void* data, size_t size);

// Formats the text (printf-style) and sends it whole; false when memory ran out or the send failed.
bool SendFormatted(int sock, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- The network seam ----
// Opens a TCP connection to host:port within timeoutSeconds and returns the connected socket, or -1;
// gives up as soon as cancelFd (-1: none) becomes readable. Tests install their own to route the
// client elsewhere; the socket returned is owned by the caller.
using Connector = std::function<int(const char* host, int port, int timeoutSeconds, int cancelFd)>;

// The system's way: a new TCP socket and ConnectTo.
int DefaultConnect(const char* host, int port, int timeoutSeconds, int cancelFd = -1);
// Installs the connector every QorHTTP uses from then on (an empty one restores DefaultConnect);
// returns the one installed before.
Connector SetConnector(Connector connector);
// Opens a connection through the installed connector.
int OpenConnection(const char* host, int port, int timeoutSeconds, int cancelFd = -1);

// The proxy named by the environment (http_proxy, else HTTP_PROXY) as "http://host:port", or ""
// when none is set, when it names no host, or when no_proxy/NO_PROXY covers `targetHost` (a host
// name, a suffix such as ".example.org", or "*"). For when the registry holds no proxy setting.
std::string ProxyFromEnvironment(const char* targetHost = nullptr);
