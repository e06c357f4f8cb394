// The response reader (status line, headers, chunked and other framings) over a socket fed from the
// input. The first byte picks the destination of the body: memory or a file.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "updater/QorHTTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool toFile = data[0] & 1;
  ++data;
  --size;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int bufferSize = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Whatever fits: the reader sees the input followed by the peer's close, so it never waits.
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fds[1]);
  {
    QorHTTP http;
    http.Timeout = 1;
    http.MaxBodySize = 64 * 1024;
    http.Socket = fds[0];
    http.Connected = true;
    if (http.ReadHeader(1, true) && http.Kind == HTTP_KIND_RESPONSE) {
      if (toFile) http.OpenOutput("/dev/null", false);
      http.ReadBody({});
      http.CloseOutput();
    }
  }
  return 0;
}
