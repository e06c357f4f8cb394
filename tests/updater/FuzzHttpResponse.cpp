// The response reader (status line, headers, chunked and other framings) over a socket fed from the
// input, then the whole transfer as the updater makes it (QorHTTP::Get through the network seam):
// the request, the status, resuming a partial file by a Content-Range, redirects and other statuses,
// and a kept connection reused by a second transfer.
//
// The first byte: bit 0 sends the body to a file; bit 1 has ten bytes of that file there already, so
// the transfer asks for the rest; bit 2 keeps the connection for a second transfer; bit 3 goes
// through a proxy. The rest is what the server sends; "@@next@@" ends what one connection carries,
// and the next connection gets what follows it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFolder.h"
#include "updater/NetUtils.h"
#include "updater/QorHTTP.h"

namespace {

constexpr std::string_view kNextConnection = "@@next@@";
constexpr std::string_view kPartial = "0123456789";

// A connected socket whose peer has sent `bytes` and then closed its sending side, so the reader
// never waits; the peer's end stays open to take the request, and is kept for reading it.
int FeedSocket(std::string_view bytes, std::vector<int>& peers) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  int bufferSize = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Whatever fits.
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  peers.push_back(fds[1]);
  return fds[0];
}

std::string Received(int peer) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// "bytes first-last/..." of a Content-Range, blanks and case aside; false when it is not that.
bool RangeOf(const char* text, uint64_t& first, uint64_t& last) {
  std::string v;
  for (const char* c = text ? text : ""; *c; ++c)
    if (*c != ' ' && *c != '\t') v += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (v.rfind("bytes", 0) != 0) return false;
  size_t i = 5;
  const auto number = [&](uint64_t& n) {
    const size_t start = i;
    for (n = 0; i < v.size() && i - start < 18 && std::isdigit(static_cast<unsigned char>(v[i])); ++i)
      n = n * 10 + static_cast<uint64_t>(v[i] - '0');
    return i > start;
  };
  if (!number(first) || i >= v.size() || v[i++] != '-' || !number(last)) return false;
  return i < v.size() && v[i] == '/';
}

const std::string& Folder() {
  return FuzzFolder("http");
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The response reader alone, on the whole input.
void ReadResponse(std::string_view bytes, bool toFile) {
  std::vector<int> peers;
  const int socket = FeedSocket(bytes, peers);
  if (socket < 0) return;
  close(peers.front());
  QorHTTP http;
  http.Timeout = 1;
  http.MaxBodySize = 64 * 1024;
  http.Socket = socket;
  http.Connected = true;
  if (http.ReadHeader(1, true) && http.Kind == HTTP_KIND_RESPONSE) {
    if (toFile) http.OpenOutput("/dev/null", false);
    http.ReadBody({});
    http.CloseOutput();
  }
}

void Transfer(std::string_view bytes, uint8_t flags) {
  const bool toFile = flags & 1, partial = flags & 2, keepAlive = flags & 4, viaProxy = flags & 8;
  std::vector<std::string_view> connections;
  for (;;) {
    const size_t cut = bytes.find(kNextConnection);
    connections.push_back(bytes.substr(0, cut));
    if (cut == std::string_view::npos) break;
    bytes.remove_prefix(cut + kNextConnection.size());
  }
  std::vector<int> peers;
  size_t next = 0;
  const Connector old = SetConnector([&](const char*, int, int, int) {
    return next < connections.size() ? FeedSocket(connections[next++], peers) : -1;
  });
  const std::string path = Folder() + "/download";
  std::filesystem::remove(path);
  if (partial) std::ofstream(path, std::ios::binary) << kPartial;
  {
    QorHTTP http;
    http.Timeout = 1;
    http.MaxBodySize = 64 * 1024;
    if (viaProxy) http.Proxy.Assign("http://proxy.example.org:3128");
    for (int round = 0; round < (keepAlive ? 2 : 1); ++round) {
      const std::string before = FileText(path);
      const size_t connected = peers.size();
      const int result = http.Get("http://update.example.org/musdex/update.txt", keepAlive, nullptr,
                                  toFile ? path.c_str() : nullptr);
      const std::string after = FileText(path);
      const bool taken = http.Status == 200 || http.Status == 203 || http.Status == 206;
      // A file is touched only by a status that carries the file's data; a part is appended only to
      // the bytes that were there.
      if (!taken && after != before) __builtin_trap();
      if (result == QORHTTP_SUCCESS && (!taken || (http.Status == 206 && after.rfind(before, 0) != 0)))
        __builtin_trap();
      if (result == QORHTTP_SUCCESS && !toFile && static_cast<size_t>(http.Length) > http.MaxBodySize)
        __builtin_trap();
      // A part appended holds exactly its range; a failed one leaves the file as it was.
      if (http.Status == 206 && result != QORHTTP_SUCCESS && after != before) __builtin_trap();
      if (http.Status == 206 && result == QORHTTP_SUCCESS) {
        uint64_t first = 0, last = 0;
        if (!RangeOf(http.ContentRange.Text, first, last) || first != before.size() ||
            after.size() != last + 1 || static_cast<uint64_t>(http.Length) != last + 1 - first)
          __builtin_trap();
      }
      // A new connection carries one request for the file, asking for the rest of a partial one.
      if (peers.size() > connected) {
        const std::string request = Received(peers.back());
        const std::string target =
            viaProxy ? "http://update.example.org/musdex/update.txt" : "/musdex/update.txt";
        if (request.rfind("GET " + target + " HTTP/1.1\r\nHost: update.example.org\r\n", 0) != 0)
          __builtin_trap();
        const bool ranged = request.find("\r\nRange: bytes=") != std::string::npos;
        if (ranged != (toFile && !before.empty())) __builtin_trap();
      }
    }
  }
  SetConnector(old);
  for (int peer : peers) close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadResponse(bytes, flags & 1);
  Transfer(bytes, flags);
  return 0;
}
