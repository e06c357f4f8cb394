#pragma once
// Real servers as test peers (static library `updater_test_support`): nginx as the origin server and
// tinyproxy as an HTTP proxy, each started on 127.0.0.1 with a free port and a configuration in a
// temporary folder, and stopped (killed and waited for) when the object goes. Both programs come
// from Debian's packages "nginx" and "tinyproxy".
//
//   testnet::NginxServer nginx(docRoot);          // serves the files of docRoot
//   ASSERT_TRUE(nginx.Started()) << nginx.Log();
//   testnet::TinyProxy proxy;
//   ASSERT_TRUE(proxy.Started()) << proxy.Log();
//   http.Proxy.Assign(proxy.ProxyUrl().c_str());
//   http.Get(nginx.Url("/big.bin").c_str(), false, nullptr, target.c_str());
#include <sys/types.h>

#include <memory>
#include <string>

namespace testnet {

// A TCP port on 127.0.0.1 held while the object lives: a socket bound to it with SO_REUSEADDR that
// does not listen. Connections to it are refused, no other program can take it meanwhile, and a
// server started for it that binds with SO_REUSEADDR (nginx and tinyproxy do) listens on it.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class NginxServer {
 public:
  // Serves docRoot (Range requests, keep-alive) on a free port; work files go to a temporary folder.
  explicit NginxServer(const std::string& docRoot);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool Started() const { return started_; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port>" + path
  // stdout, error log and access log. Each access line reads
  //   127.0.0.1 "GET /f HTTP/1.1" 206 host=127.0.0.1:PORT range=bytes=1000- connection=N request=M
  // (N is the server's connection number, M the request's number on that connection).
  std::string Log() const;
  std::string AccessLog() const;

 private:
  std::string dir_;
  std::unique_ptr<ReservedPort> reserved_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

class TinyProxy {
 public:
  TinyProxy();
  ~TinyProxy();
  TinyProxy(const TinyProxy&) = delete;
  TinyProxy& operator=(const TinyProxy&) = delete;

  bool Started() const { return started_; }
  int Port() const { return port_; }
  std::string ProxyUrl() const;  // "http://127.0.0.1:<port>", for QorHTTP::Proxy
  std::string Log() const;

 private:
  std::string dir_;
  std::unique_ptr<ReservedPort> reserved_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool started_ = false;
};

// Waits until something accepts TCP connections on 127.0.0.1:port (at most timeoutMs).
bool WaitForPort(int port, int timeoutMs);

}  // namespace testnet
