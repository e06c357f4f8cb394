/*
 * Tests the updater's socket helpers: host lookup, line reads and timed reads, formatted sends,
 * connects with a time limit and a cancel descriptor, the replaceable connector, and proxy choice
 * from the environment. Most tests use Pair, a Unix socket pair: the test writes into one end and
 * the helper reads the other, and closing the writing end turns later reads into end of stream.
 * Connect tests use loopback peers from the support library: a LoopbackServer that accepts, a
 * ReservedPort that refuses, and a port that never answers. The tests fix the return codes: -2 for
 * a time-out, -1 for an error, refusal or cancel, and 0 for end of stream.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "RealPeers.h"
#include "TestEnv.h"
#include "updater/NetUtils.h"

namespace {
// A connected pair: the test writes into `peer`, the functions read from `sock`.
struct Pair {
  // -1 marks an end that is closed or was never opened, so the destructor skips it.
  int sock = -1, peer = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    sock = fds[0];
    peer = fds[1];
  }
  ~Pair() {
    if (sock >= 0) close(sock);
    if (peer >= 0) close(peer);
  }
  void Write(const std::string& s) {
    // A fatal assertion in a helper only returns from Write; the calling test goes on and fails
    // later on the missing bytes.
    ASSERT_EQ(write(peer, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  void ClosePeer() {
    // Setting -1 keeps the destructor from closing the number a second time, after it may already
    // belong to another descriptor.
    close(peer);
    peer = -1;
  }
};
}  // namespace

TEST(Netutils, ResolveHost) {
  EXPECT_EQ(ResolveHost("127.0.0.1"), htonl(0x7F000001));
  EXPECT_EQ(ResolveHost("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(ResolveHost("localhost"), htonl(0x7F000001));
  // An empty name and a null pointer both give 0xFFFFFFFF, the same value as a failed lookup.
  EXPECT_EQ(ResolveHost(""), 0xFFFFFFFFu);
  EXPECT_EQ(ResolveHost(nullptr), 0xFFFFFFFFu);
  // Names no resolver is asked about: a label of 64 characters, an empty label.
  EXPECT_EQ(ResolveHost((std::string(64, 'a') + ".invalid").c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(ResolveHost("no..host.invalid"), 0xFFFFFFFFu);
}

// Each case writes the input, closes the writing end and reads one line with a size limit, then
// reads again to see what was left. The result counts the bytes consumed, not the text: "abc\r\n"
// gives 5 with the text "abc". With size 5, "abcdefgh\n" yields 4 characters plus the terminator,
// and "efgh" stays for the next read.
TEST(Netutils, ReadLineTable) {
  struct Case {
    std::string input;
    int size;
    int result;
    std::string text;
    std::string rest;  // what the next ReadLine gives
  };
  // The cases show that CR LF and a lone LF both end a line and are stripped, a CR inside a line
  // is kept, and a NUL byte ends the line like a newline (3 bytes consumed for "ab").
  const Case cases[] = {
      {"abc\r\nnext\n", 1024, 5, "abc", "next"},
      {"\nnext\n", 1024, 1, "", "next"},
      {"abcdefgh\n", 5, 4, "abcd", "efgh"},
      {"a\rb\n", 1024, 4, "a\rb", ""},
      {std::string("ab\0cd\n", 6), 1024, 3, "ab", "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Pair p;
    p.Write(c.input);
    p.ClosePeer();
    char buffer[1024];
    // The time limit is 1 second, but the writing end is already closed, so no read waits.
    EXPECT_EQ(ReadLine(p.sock, buffer, c.size, 1), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    // An empty rest means the second read must return 0, end of stream, and not an empty line.
    int second = ReadLine(p.sock, buffer, sizeof buffer, 1);
    if (c.rest.empty()) {
      EXPECT_EQ(second, 0);
    } else {
      EXPECT_GT(second, 0);
      EXPECT_EQ(std::string(buffer), c.rest);
    }
  }
}

TEST(Netutils, ReadLineEnds) {
  {
    Pair p;  // the peer closes in the middle of a line: the part is the line
    p.Write("partial");
    p.ClosePeer();
    char buffer[64];
    // A line cut off by the close comes back with its 7 bytes; only the read after it reports end
    // of stream.
    EXPECT_EQ(ReadLine(p.sock, buffer, sizeof buffer, 1), 7);
    EXPECT_STREQ(buffer, "partial");
    EXPECT_EQ(ReadLine(p.sock, buffer, sizeof buffer, 1), 0);
  }
  {
    Pair p;  // time-out, also after part of a line
    p.Write("no end");
    char buffer[64];
    auto start = std::chrono::steady_clock::now();
    // With no newline and the writing end still open, the read waits out its 1 second and returns
    // -2 even though bytes arrived. The 900 ms bound leaves room for clock granularity.
    EXPECT_EQ(ReadLine(p.sock, buffer, sizeof buffer, 1), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  }
  {
    char buffer[8];
    EXPECT_EQ(ReadLine(-1, buffer, sizeof buffer, 1), -1);
  }
}

// RecvTimeout takes a descriptor, a buffer, its size, recv flags and a limit in seconds.
TEST(Netutils, RecvTimeoutAndAliveness) {
  Pair p;
  char buffer[16];
  // A limit of 0 with nothing waiting returns -2 at once, without blocking.
  EXPECT_EQ(RecvTimeout(p.sock, buffer, sizeof buffer, 0, 0), -2);
  // IsSocketAlive stays true while the socket is empty and while bytes wait. It turns false only
  // once the other end has closed, and it is false for -1.
  EXPECT_TRUE(IsSocketAlive(p.sock));  // nothing waiting
  p.Write("xy");
  EXPECT_TRUE(IsSocketAlive(p.sock));  // bytes waiting
  // MSG_PEEK leaves the 2 bytes in the socket, so the plain read that follows gets them again.
  EXPECT_EQ(RecvTimeout(p.sock, buffer, sizeof buffer, MSG_PEEK, 1), 2);
  EXPECT_EQ(RecvTimeout(p.sock, buffer, sizeof buffer, 0, 1), 2);
  p.ClosePeer();
  EXPECT_FALSE(IsSocketAlive(p.sock));
  EXPECT_EQ(RecvTimeout(p.sock, buffer, sizeof buffer, 0, 1), 0);
  EXPECT_FALSE(IsSocketAlive(-1));
}

// A shutdown of the reading end must end a 60-second wait at once with 0; the 30-second bound only
// catches a wait that ran on to its limit.
TEST(Netutils, ShutdownEndsAWaitAtOnce) {
  Pair p;
  shutdown(p.sock, SHUT_RDWR);
  char buffer[16];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RecvTimeout(p.sock, buffer, sizeof buffer, 0, 60), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(IsSocketAlive(p.sock));
}

// The precision .1000 cuts the 5000-character host to 1000 characters. The line sent is 6 + 1000 +
// 5 + 2 = 1013 bytes, which fits the 2048-byte read buffer.
TEST(Netutils, SendFormattedSendsTheWholeTextWithoutSigpipe) {
  Pair p;
  std::string longHost(5000, 'h');
  EXPECT_TRUE(SendFormatted(p.sock, "Host: %-.1000s:%d\r\n", longHost.c_str(), 8080));
  char buffer[2048];
  ssize_t got = read(p.peer, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "Host: " + std::string(1000, 'h') + ":8080\r\n");
  p.ClosePeer();
  // The other end is closed, so the send fails and returns false. The test process going on shows
  // that no SIGPIPE ended it.
  EXPECT_FALSE(SendFormatted(p.sock, "GET / HTTP/1.1\r\n"));  // EPIPE, no signal
}

TEST(Netutils, ConnectToLoopbackRefusedAndBadPorts) {
  // The server holds each accepted connection until the client closes it or 2000 ms pass.
  testnet::LoopbackServer server([](testnet::Connection& c) { c.WaitPeerClosed(2000); });
  int sock = DefaultConnect("127.0.0.1", server.Port(), 2);
  ASSERT_GE(sock, 0);
  close(sock);
  const testnet::ReservedPort closed;
  EXPECT_EQ(DefaultConnect("127.0.0.1", closed.Port(), 2), -1);  // refused
  // Port 0 and port 70000 lie outside 1 to 65535 and fail without a connect.
  EXPECT_EQ(DefaultConnect("127.0.0.1", 0, 2), -1);
  EXPECT_EQ(DefaultConnect("127.0.0.1", 70000, 2), -1);
  EXPECT_EQ(DefaultConnect("0.0.0.0", server.Port(), 2), -1);  // an address of 0 fails at once
  EXPECT_EQ(DefaultConnect("", server.Port(), 2), -1);
}

TEST(Netutils, ConnectIsBoundedByTheTimeLimit) {
  // A listener that never accepts, its backlog filled: further connection attempts go unanswered.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 0 still lets the kernel queue a few connections. The loop keeps the ones that
  // succeed open in filling, so the queue stays full and later attempts go unanswered.
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  int port = ntohs(a.sin_port);
  std::vector<int> filling;
  bool hung = false;
  // The loop stops at the first attempt that ran at least 900 ms, one that the 1-second limit
  // ended. A fast failure does not count as hung.
  for (int i = 0; i < 8 && !hung; ++i) {
    auto start = std::chrono::steady_clock::now();
    int sock = DefaultConnect("127.0.0.1", port, 1);
    auto took = std::chrono::steady_clock::now() - start;
    if (sock >= 0) {
      filling.push_back(sock);
    } else {
      hung = took >= std::chrono::milliseconds(900);
      EXPECT_LT(took, std::chrono::seconds(60));  // unbounded, the system's retries last minutes
    }
  }
  // Within 8 attempts, at least one must have been ended by the time limit.
  EXPECT_TRUE(hung);
  for (int fd : filling) close(fd);
  close(listener);
}

TEST(Netutils, ConnectEndsAtOnceWhenCancelled) {
  testnet::UnansweredPort unanswered;
  ASSERT_TRUE(unanswered.Ready());
  int cancel = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(cancel, 0);
  const pid_t connecting = testenv::ThreadId();
  // The canceller waits until the connecting thread is blocked in its wait, so the cancel arrives
  // during the connect and not before it.
  std::thread canceller([&] {
    EXPECT_TRUE(testenv::WaitUntilBlocked(connecting));  // in the connect's wait
    uint64_t one = 1;
    // An eventfd write must be exactly 8 bytes. The counter becomes nonzero, which makes the
    // descriptor readable.
    EXPECT_EQ(write(cancel, &one, sizeof one), 8);
  });
  // The time limit is far beyond the bound: only the cancel can end the connect within it.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DefaultConnect("127.0.0.1", unanswered.Port(), 120, cancel), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  canceller.join();
  // Already cancelled: no attempt at all, also for a name that would need the resolver.
  start = std::chrono::steady_clock::now();
  // The eventfd is still readable, so this connect returns -1 without trying. A numeric address is
  // still converted because no lookup is needed.
  EXPECT_EQ(DefaultConnect("127.0.0.1", unanswered.Port(), 120, cancel), -1);
  EXPECT_EQ(ResolveHostWithin("127.0.0.1", 120, cancel), htonl(INADDR_LOOPBACK));  // no lookup needed
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  close(cancel);
  // The lookup on its own thread still finds a name.
  EXPECT_EQ(ResolveHostWithin("localhost", 15, -1), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ResolveHostWithin("", 15, -1), 0xFFFFFFFFu);
}

TEST(Netutils, ConnectorSeamRoutesConnections) {
  testnet::LoopbackServer server([](testnet::Connection& c) { c.WaitPeerClosed(2000); });
  std::string askedHost;
  int askedPort = 0;
  // SetConnector returns the connector it replaces. This one records what OpenConnection asked for
  // and sends the connection to the local server, so the name given never has to resolve.
  Connector old = SetConnector([&](const char* host, int port, int timeout, int cancelFd) {
    askedHost = host;
    askedPort = port;
    return DefaultConnect("127.0.0.1", server.Port(), timeout, cancelFd);
  });
  int sock = OpenConnection("update.example.org", 80, 1);
  EXPECT_GE(sock, 0);
  EXPECT_EQ(askedHost, "update.example.org");
  EXPECT_EQ(askedPort, 80);
  close(sock);
  // The old connector goes back before the end, so later tests use the default path again; the
  // refused port then shows that path failing with -1.
  SetConnector(old);
  const testnet::ReservedPort closed;
  EXPECT_EQ(OpenConnection("127.0.0.1", closed.Port(), 1), -1);
}

TEST(Netutils, ProxyFromEnvironment) {
  // KeepEnv saves the four variables and puts them back afterwards, so the unsetenv and setenv
  // calls do not leak into other tests.
  testenv::KeepEnv keep{"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"};
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  EXPECT_EQ(ProxyFromEnvironment(), "");
  setenv("HTTP_PROXY", "proxy.example:3128", 1);
  EXPECT_EQ(ProxyFromEnvironment(), "http://proxy.example:3128");
  setenv("http_proxy", "http://user:pw@cache.example:8080/", 1);
  // The lower-case variable wins over the upper-case one, which is still set. The user info and
  // the trailing path are dropped.
  EXPECT_EQ(ProxyFromEnvironment("update.example.org"), "http://cache.example:8080");
  setenv("http_proxy", "http://cache.example", 1);
  // A URL without a port gets port 80.
  EXPECT_EQ(ProxyFromEnvironment(), "http://cache.example:80");
  // no_proxy entries are split at commas with spaces trimmed. An entry with a leading dot matches
  // any host ending in it, and an exact entry matches that host alone.
  setenv("no_proxy", "localhost,.example.org, 127.0.0.1", 1);
  EXPECT_EQ(ProxyFromEnvironment("update.example.org"), "");
  EXPECT_EQ(ProxyFromEnvironment("127.0.0.1"), "");
  EXPECT_EQ(ProxyFromEnvironment("example.com"), "http://cache.example:80");
  setenv("http_proxy", "http://", 1);
  // A scheme with no host, and any scheme other than http, both give an empty string, meaning a
  // direct connection.
  EXPECT_EQ(ProxyFromEnvironment("x"), "");
  setenv("http_proxy", "socks5://cache.example:1080", 1);
  EXPECT_EQ(ProxyFromEnvironment("x"), "");
}
