#pragma once
// Test peers for the update library's network code (static library `updater_test_support`).
//
// LoopbackServer: a scripted HTTP server on 127.0.0.1 with an ephemeral port, running in this
// process. Every accepted connection is handed to the handler on a thread of its own; the handler
// reads requests and writes whatever bytes the test wants (good replies, broken ones, nothing).
//
//   testnet::LoopbackServer server([](testnet::Connection& c) {
//     testnet::Request r;
//     while (c.ReadRequest(r)) c.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
//   });
//   http.Get(server.Url("/file").c_str(), true);
//
// Or serve a fixed set of files with Range support and keep-alive:
//   testnet::LoopbackServer server(testnet::ServeFiles({{"/update.txt", "UPDATE\n..."}}));
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testnet {

struct Request {
  std::string method, target, version;  // "GET", "/path?q" or "http://host/path", "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as received
  std::string raw;                                           // the request head as received
  // Value of the first header of that name (case ignored); "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// One accepted connection, as the handler sees it.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }
  // Reads one request head (up to the empty line) within timeoutMs; false when the peer closed,
  // on error or time-out, or when the server stops. The request is also recorded by the server.
  bool ReadRequest(Request& request, int timeoutMs = 3000);
  // Sends all bytes; false when the peer is gone.
  bool Send(std::string_view bytes);
  // Ends the sending direction (the client then sees the end of the body/connection).
  void ShutdownWrite();
  // Waits until the peer closes (or timeoutMs pass); true when it closed.
  bool WaitPeerClosed(int timeoutMs = 3000);
  // True once the server is being destroyed: long-running handlers stop.
  bool Stopping() const;

 private:
  friend class LoopbackServer;
  int fd_;
  std::string pending_;  // bytes read past the last request head
  class LoopbackServer* server_ = nullptr;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit LoopbackServer(Handler handler);
  // Stops accepting, shuts down open connections, joins every handler thread.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return port_; }
  std::string HostPort() const;                    // "127.0.0.1:<port>"
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
  int Accepts() const { return accepts_.load(); }  // connections accepted so far
  std::vector<Request> Requests() const;           // every request read so far, in order
  bool Stopping() const { return stopping_.load(); }

 private:
  friend class Connection;
  void AcceptLoop();
  void Record(const Request& r);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> accepts_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<Request> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

// A handler serving the given files (path -> bytes) to GET: 200 with Content-Length, 206 for a
// "Range: bytes=N-" request (416 when N is at or past the end), 404 for others; keeps the connection
// while the client asks for keep-alive (HTTP/1.1 without "Connection: close").
LoopbackServer::Handler ServeFiles(std::map<std::string, std::string> files);

// Number of open descriptors of this process (/proc/self/fd).
int OpenDescriptorCount();

// A listener on 127.0.0.1 that never accepts, its backlog filled: a further connection attempt to
// Port() goes unanswered, as to an unreachable host.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int Port() const { return port_; }
  bool Ready() const { return ready_; }  // a probe found the backlog full

 private:
  int listener_ = -1;
  int port_ = 0;
  bool ready_ = false;
  std::vector<int> filling_;
};

}  // namespace testnet
