#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testnet {

namespace {

bool IEquals(std::string_view a, std::string_view b) {
  // The unsigned char cast keeps std::tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(const std::string& s) {
  // Only spaces and tabs are stripped; an all-blank value gives "".
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool ParseHead(const std::string& head, Request& r) {
  // Resetting r matters because ServeFiles reuses one Request across keep-alive requests;
  // otherwise old headers would pile up.
  r = Request();
  r.raw = head;
  size_t eol = head.find("\r\n");
  std::string start = head.substr(0, eol);
  // The start line needs two spaces. For "GET /a?b HTTP/1.1", a=3 and b=8, giving target "/a?b"
  // and version "HTTP/1.1".
  size_t a = start.find(' ');
  size_t b = a == std::string::npos ? a : start.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  r.method = start.substr(0, a);
  r.target = start.substr(a + 1, b - a - 1);
  r.version = start.substr(b + 1);
  // Without any CRLF the head is only a start line and no headers are read.
  size_t pos = eol == std::string::npos ? head.size() : eol + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    // The head ends in CRLF CRLF, so the last split yields an empty line, which ends the header
    // block.
    if (line.empty()) break;
    size_t colon = line.find(':');
    // Lines without a colon are skipped. Duplicate names are all kept in order, and Header returns
    // the first.
    if (colon == std::string::npos) continue;
    r.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (IEquals(n, name)) return v;
  return {};
}

bool Request::HasHeader(std::string_view name) const {
  for (const auto& h : headers)
    if (IEquals(h.first, name)) return true;
  return false;
}

bool Connection::Stopping() const {
  return server_ && server_->Stopping();
}

bool Connection::ReadRequest(Request& request, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered bytes are checked before polling, so a second request that arrived with the first
    // is served without another recv. Only the head is consumed; anything after it stays in
    // pending_.
    size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      if (!ParseHead(head, request)) return false;
      if (server_) server_->Record(request);
      return true;
    }
    if (Stopping()) return false;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // Polling in slices of at most 100 ms lets Stopping be noticed soon. An EINTR counts as an
    // empty slice.
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    char buffer[4096];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // A recv result of 0 means the peer closed, and it ends the read like an error does.
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error here instead of a SIGPIPE that would kill
    // the test process. Partial sends loop until every byte is out.
    ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void Connection::ShutdownWrite() {
  shutdown(fd_, SHUT_WR);
}

// Bytes still arriving are drained into pending_ while waiting. EOF or a recv error both count as
// closed.
bool Connection::WaitPeerClosed(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline && !Stopping()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[4096];
      ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }
  return false;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("LoopbackServer: socket failed");
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname then reads the chosen port back.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 16) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(listenFd_);
    throw std::runtime_error("LoopbackServer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(a.sin_port);
  // The thread starts last, so AcceptLoop sees listenFd_ and port_ already set. A constructor that
  // throws starts no thread.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  // The order matters. The stop flag comes first so both loops see it. The accept thread is joined
  // before threads_ is read, so no thread is added during the joins. Open sockets are shut down,
  // not closed, so the handler that owns each descriptor still closes it once.
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  close(listenFd_);
}

void LoopbackServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // A 50 ms poll keeps stopping_ checked. A socket accepted after stop began is closed without a
    // handler.
    int r = poll(&p, 1, 50);
    if (r <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (stopping_) {
      close(fd);
      break;
    }
    ++accepts_;
    std::lock_guard<std::mutex> guard(lock_);
    openFds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      Connection c(fd);
      c.server_ = this;
      // The exception is swallowed because one escaping a std::thread would call std::terminate
      // and end the whole test run.
      try {
        handler_(c);
      } catch (...) {
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        // The descriptor leaves openFds_ before it is closed, so the destructor never shuts down a
        // number the system may already have reused.
        openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
      }
      close(fd);
    });
  }
}

void LoopbackServer::Record(const Request& r) {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.push_back(r);
}

std::vector<Request> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy is returned under the lock, since handler threads may still be appending.
  return requests_;
}

std::string LoopbackServer::HostPort() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackServer::Url(const std::string& path) const {
  return "http://" + HostPort() + path;
}

LoopbackServer::Handler ServeFiles(std::map<std::string, std::string> files) {
  return [files = std::move(files)](Connection& c) {
    Request r;
    while (c.ReadRequest(r)) {
      std::string path = r.target;
      if (path.rfind("http://", 0) == 0) {  // absolute form, as through a proxy
        size_t slash = path.find('/', 7);
        path = slash == std::string::npos ? "/" : path.substr(slash);
      }
      std::string lookup = path.substr(0, path.find('?'));
      // Keep-alive requires HTTP/1.1 and no "Connection: close". HTTP/1.0 always closes.
      bool keep = r.version == "HTTP/1.1" && !IEquals(r.Header("Connection"), "close");
      std::string connection = keep ? "keep-alive" : "close";
      auto it = files.find(lookup);
      std::string reply;
      if (r.method != "GET" || it == files.end()) {
        reply =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: " + connection + "\r\n\r\nNot Found";
      } else {
        const std::string& body = it->second;
        std::string range = r.Header("Range");
        // The prefix check makes range non-empty before back() is called. Only the open-ended
        // "bytes=N-" form is honoured; any other Range gets the full 200.
        if (range.rfind("bytes=", 0) == 0 && range.back() == '-') {
          size_t from = std::stoull(range.substr(6));
          if (from >= body.size()) {
            reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                    std::to_string(body.size()) + "\r\nContent-Length: 0\r\nConnection: " + connection +
                    "\r\n\r\n";
          } else {
            // For from=1000 on a 4194427-byte body, the reply carries "bytes 1000-4194426/4194427"
            // and Content-Length 4193427.
            reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                    std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) +
                    "\r\nContent-Length: " + std::to_string(body.size() - from) +
                    "\r\nConnection: " + connection + "\r\n\r\n" + body.substr(from);
          }
        } else {
          reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: " + connection + "\r\n\r\n" + body;
        }
      }
      // Returning ends the thread, which then closes the socket. A failed send or a non-keep-alive
      // reply ends the connection.
      if (!c.Send(reply) || !keep) return;
    }
  };
}

int OpenDescriptorCount() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++count;
  closedir(d);
  // The result is -1 when /proc/self/fd cannot be opened. Entries starting with '.' are skipped,
  // and one is taken off for the descriptor opendir holds while listing.
  return count - 1;  // the directory's own descriptor
}

// The listener has a backlog of 0 and is never accepted from. Any failure before getsockname
// leaves port_ 0 and Ready false.
UnansweredPort::UnansweredPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  // Connect until one attempt stays unanswered: the backlog is then full.
  for (int i = 0; i < 16 && !ready_; ++i) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sock < 0) return;
    int r = connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{sock, POLLOUT, 0};
    // errno is read only when connect did not return 0, because the || short-circuits.
    if (r == 0 || (errno == EINPROGRESS && poll(&p, 1, 300) > 0)) {
      filling_.push_back(sock);
    } else {
      ready_ = true;
      close(sock);
    }
  }
}

UnansweredPort::~UnansweredPort() {
  // Closing the filling sockets and the listener frees the queue and the port.
  for (int fd : filling_) close(fd);
  if (listener_ >= 0) close(listener_);
}

}  // namespace testnet
