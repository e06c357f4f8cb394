#include "updater/NetUtils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "updater/Allocator.h"
#include "updater/Parseurl.h"

uint32_t ResolveHost(const char* host) {
  if (!host || !*host) return 0xFFFFFFFFu;
  in_addr dotted{};
  if (inet_pton(AF_INET, host, &dotted) == 1) return dotted.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return 0xFFFFFFFFu;
  uint32_t address = 0xFFFFFFFFu;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(found);
  return address;
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` shows `events`, the deadline passes (none when `bounded` is false) or `cancelFd`
// (-1: none) becomes readable. True only for the first.
bool WaitFor(int fd, short events, bool bounded, Clock::time_point deadline, int cancelFd) {
  for (;;) {
    int ms = -1;
    if (bounded) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    int r = poll(p, cancelFd >= 0 ? 2 : 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (cancelFd >= 0 && p[1].revents) return false;
    return p[0].revents != 0;
  }
}

// One name lookup, shared by the waiting caller and the thread that makes it.
struct Lookup {
  ~Lookup() {
    if (doneFd >= 0) close(doneFd);
  }
  std::mutex mutex;
  uint32_t address = 0xFFFFFFFFu;
  bool done = false;
  int doneFd = -1;  // readable once the lookup is over
};

}  // namespace

uint32_t ResolveHostWithin(const char* host, int timeoutSeconds, int cancelFd) {
  if (!host || !*host) return 0xFFFFFFFFu;
  in_addr dotted{};
  if (inet_pton(AF_INET, host, &dotted) == 1) return dotted.s_addr;
  if (timeoutSeconds <= 0 && cancelFd < 0) return ResolveHost(host);
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  auto lookup = std::make_shared<Lookup>();
  lookup->doneFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (lookup->doneFd < 0) return 0xFFFFFFFFu;
  try {
    // The resolver cannot be interrupted: it runs apart, and a caller that stops waiting leaves
    // the thread to finish on its own (the shared state lives until both are done).
    std::thread([lookup, name = std::string(host)] {
      uint32_t address = ResolveHost(name.c_str());
      std::lock_guard<std::mutex> guard(lookup->mutex);
      lookup->address = address;
      lookup->done = true;
      uint64_t one = 1;
      (void)!write(lookup->doneFd, &one, sizeof one);
    }).detach();
  } catch (...) {
    return 0xFFFFFFFFu;
  }
  WaitFor(lookup->doneFd, POLLIN, timeoutSeconds > 0, deadline, cancelFd);
  std::lock_guard<std::mutex> guard(lookup->mutex);
  return lookup->done ? lookup->address : 0xFFFFFFFFu;
}

bool ConnectTo(int sock, const char* host, int port, int timeoutSeconds, int cancelFd) {
  if (sock < 0 || port <= 0 || port > 65535) return false;
  const bool bounded = timeoutSeconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(bounded ? timeoutSeconds : 0);
  uint32_t address = ResolveHostWithin(host, timeoutSeconds, cancelFd);
  if (address == 0 || address == 0xFFFFFFFFu) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = address;
  if (!bounded && cancelFd < 0) {
    int r;
    do r = connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (r < 0 && errno == EINTR);
    return r == 0;
  }
  // Non-blocking connect: wait for writability (or the limit, or a cancel), read the outcome, back
  // to blocking.
  int flags = fcntl(sock, F_GETFL, 0);
  if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  bool ok = false;
  if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    ok = true;
  } else if ((errno == EINPROGRESS || errno == EINTR) &&
             WaitFor(sock, POLLOUT, bounded, deadline, cancelFd)) {
    int error = 0;
    socklen_t len = sizeof error;
    ok = getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  if (fcntl(sock, F_SETFL, flags) < 0) return false;
  return ok;
}

int RecvTimeout(int sock, void* buffer, int size, int flags, int seconds) {
  if (sock < 0 || size < 0) return -1;
  pollfd p{sock, POLLIN, 0};
  long long ms = static_cast<long long>(seconds < 0 ? 0 : seconds) * 1000;
  int r;
  do r = poll(&p, 1, static_cast<int>(ms > INT_MAX ? INT_MAX : ms));
  while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  if (r == 0) return -2;
  ssize_t got;
  do got = recv(sock, buffer, static_cast<size_t>(size), flags | MSG_NOSIGNAL);
  while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int>(got);
}

int ReadLine(int sock, char* buffer, int size, int seconds) {
  if (!buffer || size <= 0) return -1;
  buffer[0] = 0;
  int used = 0;
  int result = 0;
  bool lineEnded = false;
  while (used < size - 1) {
    int room = size - 1 - used;
    int peeked = RecvTimeout(sock, buffer + used, room, MSG_PEEK, seconds);
    if (peeked <= 0) {
      result = peeked;  // 0 closed, -1 error, -2 time-out
      break;
    }
    int take = peeked;
    for (int i = 0; i < peeked; ++i) {
      char c = buffer[used + i];
      if (c == '\n' || c == '\0') {
        take = i + 1;
        lineEnded = true;
        break;
      }
    }
    // Remove exactly what was peeked and kept; the data is already in place.
    int removed = 0;
    while (removed < take) {
      ssize_t got = recv(sock, buffer + used + removed, static_cast<size_t>(take - removed), MSG_NOSIGNAL);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        buffer[used + removed] = 0;
        return -1;
      }
      removed += static_cast<int>(got);
    }
    used += take;
    if (lineEnded) break;
  }
  if (result < 0) {
    buffer[used] = 0;
    return result;
  }
  if (used == 0) return 0;
  buffer[used] = 0;
  int textEnd = used;
  if (lineEnded && buffer[textEnd - 1] == '\n') {
    --textEnd;
    if (textEnd > 0 && buffer[textEnd - 1] == '\r') --textEnd;
  } else if (lineEnded) {
    --textEnd;  // the NUL byte that ended the line
  }
  buffer[textEnd] = 0;
  return used;
}

bool IsSocketAlive(int sock) {
  if (sock < 0) return false;
  pollfd p{sock, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r < 0) return false;
  if (r == 0) return true;
  if (p.revents & (POLLERR | POLLNVAL)) return false;
  char c;
  ssize_t got = recv(sock, &c, 1, MSG_PEEK | MSG_DONTWAIT | MSG_NOSIGNAL);
  return got > 0;
}

bool SendAll(int sock, const void* data, size_t size) {
  if (sock < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = send(sock, p, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool SendFormatted(int sock, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return false;
  }
  char* text = static_cast<char*>(LockedAlloc(static_cast<size_t>(needed) + 1));
  if (!text) {
    va_end(again);
    return false;
  }
  std::vsnprintf(text, static_cast<size_t>(needed) + 1, format, again);
  va_end(again);
  bool ok = SendAll(sock, text, static_cast<size_t>(needed));
  LockedFree(text);
  return ok;
}

int DefaultConnect(const char* host, int port, int timeoutSeconds, int cancelFd) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (!ConnectTo(sock, host, port, timeoutSeconds, cancelFd)) {
    close(sock);
    return -1;
  }
  return sock;
}

namespace {
std::mutex connectorLock;
Connector& InstalledConnector() {
  static Connector installed;
  return installed;
}
}  // namespace

Connector SetConnector(Connector connector) {
  std::lock_guard<std::mutex> guard(connectorLock);
  Connector old = std::move(InstalledConnector());
  InstalledConnector() = std::move(connector);
  return old;
}

int OpenConnection(const char* host, int port, int timeoutSeconds, int cancelFd) {
  Connector connector;
  {
    std::lock_guard<std::mutex> guard(connectorLock);
    connector = InstalledConnector();
  }
  if (connector) return connector(host, port, timeoutSeconds, cancelFd);
  return DefaultConnect(host, port, timeoutSeconds, cancelFd);
}

namespace {
// Host names are ASCII by protocol: ASCII's case rules here, not the program's case fold.
bool IEquals(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// no_proxy entries: "*", a host, ".suffix" or "suffix" (which covers sub-domains), optional ":port".
bool NoProxyCovers(const char* list, const std::string& host) {
  if (!list || host.empty()) return false;
  std::string entries(list);
  size_t start = 0;
  while (start <= entries.size()) {
    size_t end = entries.find_first_of(", ", start);
    if (end == std::string::npos) end = entries.size();
    std::string entry = entries.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    size_t colon = entry.rfind(':');
    if (colon != std::string::npos && entry.find(':') == colon) entry.resize(colon);
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (IEquals(host, entry)) return true;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        IEquals(host.substr(host.size() - entry.size()), entry))
      return true;
  }
  return false;
}
}  // namespace

std::string ProxyFromEnvironment(const char* targetHost) {
  const char* value = std::getenv("http_proxy");
  if (!value || !*value) value = std::getenv("HTTP_PROXY");
  if (!value || !*value) return {};
  if (targetHost && *targetHost) {
    const char* noProxy = std::getenv("no_proxy");
    if (!noProxy || !*noProxy) noProxy = std::getenv("NO_PROXY");
    if (NoProxyCovers(noProxy, targetHost)) return {};
  }
  // "host:port" alone is common in the environment; give it a scheme so it parses.
  std::string text = value;
  if (text.find("://") == std::string::npos) text = "http://" + text;
  URL url(text.c_str());
  if (!url.Host || !*url.Host || url.Port <= 0) return {};
  if (url.Scheme && std::strcmp(url.Scheme, "http") != 0) return {};
  return "http://" + std::string(url.Host) + ":" + std::to_string(url.Port);
}
