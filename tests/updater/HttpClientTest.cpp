// The HTTP client against a scripted server on 127.0.0.1: framing, keep-alive, resume, failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "TestEnv.h"
#include "updater/NetUtils.h"
#include "updater/QorHTTP.h"

using testnet::Connection;
using testnet::LoopbackServer;
using testnet::Request;

namespace {

// Joins a raw reply as the server sends it. Each header in headers must already end in CRLF, and
// the CRLF added after them is the blank line that ends the head. Reply("HTTP/1.1 200 OK",
// "Content-Length: 2\r\n", "ok") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok". An empty
// headers string gives a head with no header lines.
std::string Reply(const std::string& statusLine, const std::string& headers, const std::string& body) {
  return statusLine + "\r\n" + headers + "\r\n" + body;
}

// Builds a 200 reply whose Content-Length always matches the body, with any extra headers after
// it; for "abc" the head carries "Content-Length: 3\r\n". Because Content-Length comes first, it
// is header 0 in the client's list and an extra header is header 1.
std::string WithLength(const std::string& body, const std::string& extra = "") {
  return Reply("HTTP/1.1 200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra, body);
}

// Answers every request on a connection with the same bytes, then keeps or closes the connection.
LoopbackServer::Handler Always(std::string bytes, bool closeAfter = false) {
  // The bytes and the flag are captured by value, so the handler keeps them after this call
  // returns. The loop ends when the client stops sending requests or a send fails. With closeAfter
  // it also ends right after the first reply, which closes the connection, so a body without a
  // length ends there.
  return [bytes, closeAfter](Connection& c) {
    Request r;
    while (c.ReadRequest(r)) {
      if (!c.Send(bytes)) return;
      if (closeAfter) return;
    }
  };
}

// Copies exactly Length bytes rather than reading up to a NUL. It gives an empty string when no
// body was kept in memory.
std::string Body(const QorHTTP& http) {
  return http.Body ? std::string(http.Body, http.Length) : std::string();
}

// The letters tell positions apart. The i * 7 term alone repeats every 26 bytes, and the i / 251
// term shifts that cycle every 251 bytes, so a part written at the wrong offset rarely matches.
// For example, i = 0 gives 'a', i = 1 gives 'h', and i = 251 gives (1757 + 1) % 26 = 16, which is
// 'q'.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Each test gets a fresh client with a short time limit and its own temporary folder for output
// files.
class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A limit of a few seconds makes a test whose client waits for bytes that never come end
    // quickly instead of hanging.
    http.Timeout = 2;
    dir = testenv::MakeTempDir("http");
  }
  QorHTTP http;
  std::string dir;
};

}  // namespace

TEST_F(HttpClient, GetIntoMemorySendsAWellFormedRequest) {
  LoopbackServer server(
      Always(WithLength("UPDATE\nVERSION 1.2\nENDUPDATE\n", "Content-Type: text/plain\r\n")));
  // The request expected below has a single blank line after User-Agent, so this empty entry adds
  // no extra line.
  QorStringList extra;
  extra.Add("User-Agent: QorUpdate");
  extra.Add("");
  // Keep-alive is asked here, and the reply is framed by Content-Length, so the connection can
  // stay open afterwards.
  ASSERT_EQ(http.Get(server.Url("/musdex/update.txt?lang=ENU").c_str(), true, &extra), QORHTTP_SUCCESS);
  EXPECT_EQ(http.Status, 200);
  EXPECT_TRUE(http.Http11);
  EXPECT_EQ(http.Kind, HTTP_KIND_RESPONSE);
  EXPECT_EQ(Body(http), "UPDATE\nVERSION 1.2\nENDUPDATE\n");
  // The client puts a NUL just past the body, so a text body can be read as a C string.
  EXPECT_EQ(http.Body[http.Length], '\0');
  EXPECT_STREQ(http.ContentType.Text, "text/plain");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole request is fixed in this order: the origin-form target with its query, Host with the
  // server's port, Connection: Keep-Alive because keep-alive was asked, then the extra lines.
  EXPECT_EQ(requests[0].raw, "GET /musdex/update.txt?lang=ENU HTTP/1.1\r\nHost: " + server.HostPort() +
                                 "\r\nConnection: Keep-Alive\r\nUser-Agent: QorUpdate\r\n\r\n");
  EXPECT_TRUE(http.Connected);  // kept for the download
}

TEST_F(HttpClient, HostLineOmitsPort80AndTheSeamRoutesTheConnection) {
  LoopbackServer server(Always(WithLength("ok"), true));
  // The connector seam decides where a connection goes. Only port 80 reaches the loopback server,
  // and every other port returns -1. The :8080 request therefore fails, and the server logs
  // exactly one request.
  Connector old = SetConnector([&](const char*, int port, int timeout, int cancelFd) {
    return port == 80 ? DefaultConnect("127.0.0.1", server.Port(), timeout, cancelFd) : -1;
  });
  EXPECT_EQ(http.Get("http://update.example.org/u.txt", false), QORHTTP_SUCCESS);
  EXPECT_EQ(http.Get("http://update.example.org:8080/u.txt", false), QORHTTP_FAILURE);
  SetConnector(old);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // For the default port, the Host line carries the name alone.
  EXPECT_EQ(requests[0].Header("Host"), "update.example.org");
  // A transfer that does not ask for keep-alive sends close, and afterwards the client holds no
  // connection.
  EXPECT_EQ(requests[0].Header("Connection"), "close");
  EXPECT_STREQ(http.Url->GetText(), "http://update.example.org:80/u.txt");
  EXPECT_FALSE(http.Connected);
}

TEST_F(HttpClient, Http10ResponseWithLength) {
  LoopbackServer server(Always(Reply("HTTP/1.0 200 OK", "Content-Length: 5\r\n", "hello"), true));
  ASSERT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_FALSE(http.Http11);
  EXPECT_EQ(Body(http), "hello");
  EXPECT_FALSE(http.Connected);  // HTTP/1.0 without keep-alive
}

// The body is 5 + 0x1A = 5 + 26 = 31 bytes. The chunk extension after ';' is ignored. The
// Content-Length of 999 among the trailers does not change the length.
TEST_F(HttpClient, ChunkedWithExtensionsAndTrailers) {
  std::string chunked =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5;name=value\r\nhello\r\n"
      "\r\n"  // a stray empty line between chunks is skipped
      "1A\r\nabcdefghijklmnopqrstuvwxyz\r\n"
      "0;last\r\nX-Checksum: 42\r\nContent-Length: 999\r\n\r\n";
  LoopbackServer server(Always(chunked));
  std::vector<int> progress;
  // The progress callback receives running byte counts; the last one equals the whole body.
  ASSERT_EQ(http.Get(server.Url("/c").c_str(), true, nullptr, nullptr, [&](int n) { progress.push_back(n); }),
            QORHTTP_SUCCESS);
  EXPECT_EQ(Body(http), "helloabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(http.Length, 31);
  EXPECT_EQ(http.Status, 200);
  EXPECT_TRUE(http.Flags & HTTP_FLAG_CHUNKED);
  // The trailers join the header list after Transfer-Encoding, which is entry 0. So X-Checksum is
  // entry 1 and the count is 3.
  ASSERT_EQ(http.Headers->Count, 3u);
  EXPECT_STREQ(http.Headers->GetString(1), "X-Checksum: 42");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 31);
  EXPECT_FALSE(http.Connected);  // a chunked response is not kept
}

// Every case must fail, both into memory and into a file. The size line "2" promises fewer bytes
// than arrive before its CRLF. The run of F digits and the long decimal length both exceed 64
// bits. Repeated Content-Length or Content-Range headers disagree. A coding other than chunked is
// refused. The last three cases carry no status line at all.
TEST_F(HttpClient, BrokenBodiesFail) {
  const std::pair<const char*, std::string> cases[] = {
      {"short Content-Length", Reply("HTTP/1.1 200 OK", "Content-Length: 100\r\n", "only this")},
      {"chunk cut by close", Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "10\r\nabc")},
      {"no last chunk", Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n")},
      {"size line not a number",
       Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n")},
      {"chunk longer than said",
       Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "2\r\nabc\r\n0\r\n\r\n")},
      {"huge chunk size",
       Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "FFFFFFFFFFFFFFFFFFFF\r\n")},
      {"negative length", Reply("HTTP/1.1 200 OK", "Content-Length: -5\r\n", "hello")},
      {"overflowing length", Reply("HTTP/1.1 200 OK", "Content-Length: 99999999999999999999999\r\n", "x")},
      {"two lengths", Reply("HTTP/1.1 200 OK", "Content-Length: 2\r\nContent-Length: 3\r\n", "abc")},
      {"two ranges",
       Reply("HTTP/1.1 200 OK",
             "Content-Range: bytes 0-2/3\r\nContent-Range: bytes 0-2/4\r\nContent-Length: 3\r\n", "abc")},
      {"gzip coding",
       Reply("HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked\r\n", "3\r\nabc\r\n0\r\n\r\n")},
      {"no status line", "garbage\r\n\r\n"},
      {"request line instead", "GET / HTTP/1.1\r\n\r\n"},
      {"closed at once", ""},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    // Each case has its own server that closes after its one reply. So a body short of its length,
    // or a cut-off chunk, ends at that close.
    LoopbackServer server(Always(bytes, true));
    EXPECT_EQ(http.Get(server.Url("/").c_str(), false), QORHTTP_FAILURE);
    std::string file = dir + "/out.bin";
    // The output file exists and is empty, so no range is asked, and the file case meets the same
    // reply as the memory case.
    testenv::WriteFile(file, "");
    EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
  }
}

// With neither Content-Length nor chunking, the body is whatever comes until the server closes.
// The 70000 bytes span many reads and stay under the in-memory cap. The same bytes are also
// written whole into a file.
TEST_F(HttpClient, LengthLessBodyRunsToTheClose) {
  LoopbackServer server(Always(Reply("HTTP/1.1 200 OK", "", Pattern(70000)), true));
  ASSERT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_EQ(Body(http), Pattern(70000));
  EXPECT_FALSE(http.Connected);
  std::string file = dir + "/f.bin";
  ASSERT_EQ(http.Get(server.Url("/").c_str(), true, nullptr, file.c_str()), QORHTTP_SUCCESS);
  EXPECT_EQ(testenv::ReadFile(file), Pattern(70000));
}

TEST_F(HttpClient, EmptyBodyWithZeroLengthDoesNotWait) {
  LoopbackServer server(Always(WithLength("")));
  http.Timeout = 60;  // a wait for body bytes would last this long
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_SUCCESS);
  // This bound lies well below the 60 s limit, so passing shows that no wait for body bytes took
  // place.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(http.Length, 0);
  // A zero-length reply is still framed, so the connection is kept.
  EXPECT_TRUE(http.Connected);
}

// Accepts counts the connections the server took: 1 means the second Get reused the first
// connection, and 2 means it opened a new one. A reply is kept only when keep-alive was asked and
// the server did not refuse it. Chunked replies are not kept. An HTTP/1.0 reply is kept when the
// server says keep-alive.
TEST_F(HttpClient, KeepAliveReuseCountedInAccepts) {
  struct Case {
    const char* name;
    std::string reply;
    bool keepAlive;
    int accepts;
  };
  const Case cases[] = {
      {"length, kept", WithLength("abc"), true, 1},
      {"length, not asked", WithLength("abc"), false, 2},
      {"server says close", WithLength("abc", "Connection: close\r\n"), true, 2},
      {"chunked", Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n"), true,
       2},
      {"HTTP/1.0 keep-alive",
       Reply("HTTP/1.0 200 OK", "Content-Length: 3\r\nConnection: keep-alive\r\n", "abc"), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client per case keeps a connection from an earlier case's server out of this case's
    // count.
    QorHTTP client;
    client.Timeout = 2;
    LoopbackServer server(Always(c.reply));
    ASSERT_EQ(client.Get(server.Url("/a").c_str(), c.keepAlive), QORHTTP_SUCCESS);
    ASSERT_EQ(client.Get(server.Url("/b").c_str(), c.keepAlive), QORHTTP_SUCCESS);
    EXPECT_EQ(Body(client), "abc");
    EXPECT_EQ(server.Accepts(), c.accepts);
  }
}

// An abort while nothing runs is forgotten by the next transfer; a cancel is not: every later
// transfer fails at once, a kept connection too.
TEST_F(HttpClient, CancelEndsEveryLaterTransfer) {
  LoopbackServer server(Always(WithLength("abc")));
  http.Abort();
  ASSERT_EQ(http.Get(server.Url("/a").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_EQ(server.Accepts(), 1);
  http.Cancel();
  EXPECT_EQ(http.Get(server.Url("/b").c_str(), true), QORHTTP_FAILURE);
  EXPECT_EQ(http.Get(server.Url("/c").c_str(), false, nullptr, (dir + "/c.bin").c_str()), QORHTTP_FAILURE);
  // The connection kept by the first Get is not used for the later ones, and no new connection is
  // opened.
  EXPECT_EQ(server.Accepts(), 1);
  // A cancelled transfer does not create its output file.
  EXPECT_FALSE(std::filesystem::exists(dir + "/c.bin"));
}

// Even with keep-alive asked and a Content-Length given, a 404 makes the client drop the
// connection. The next request therefore needs a second one.
TEST_F(HttpClient, ErrorStatusDropsTheConnection) {
  LoopbackServer server([](Connection& c) {
    Request r;
    while (c.ReadRequest(r))
      c.Send(r.target == "/missing" ? Reply("HTTP/1.1 404 Not Found", "Content-Length: 3\r\n", "no!")
                                    : WithLength("abc"));
  });
  EXPECT_EQ(http.Get(server.Url("/missing").c_str(), true), QORHTTP_FAILURE);
  EXPECT_EQ(http.Status, 404);
  EXPECT_FALSE(http.Connected);
  EXPECT_EQ(http.Get(server.Url("/ok").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_EQ(server.Accepts(), 2);
}

TEST_F(HttpClient, ReusedConnectionClosedBeforeTheStatusIsRetriedOnce) {
  // The server takes the second request on the kept connection and drops it without a word.
  std::atomic<int> connections{0};
  LoopbackServer server([&](Connection& c) {
    int number = ++connections;
    Request r;
    int served = 0;
    while (c.ReadRequest(r)) {
      // Only the first connection, on its second request, returns without a reply; every other
      // request is answered.
      if (number == 1 && served == 1) return;
      c.Send(WithLength("abc"));
      ++served;
    }
  });
  ASSERT_EQ(http.Get(server.Url("/a").c_str(), true), QORHTTP_SUCCESS);
  ASSERT_EQ(http.Get(server.Url("/b").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_EQ(Body(http), "abc");
  EXPECT_EQ(server.Accepts(), 2);
  // Three requests reach the server: /a and /b on the first connection, then /b again on the
  // second. This shows exactly one retry.
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(HttpClient, FreshConnectionClosedBeforeTheStatusIsNotRetried) {
  LoopbackServer server([](Connection& c) {
    Request r;
    c.ReadRequest(r);
  });
  EXPECT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_FAILURE);
  // When the connection was opened for this very request, a close before any status is a failure,
  // not a retry.
  EXPECT_EQ(server.Accepts(), 1);
}

TEST_F(HttpClient, ErrorStatusesLeaveTheOutputFileUntouched) {
  const std::pair<int, std::string> cases[] = {
      {404, Reply("HTTP/1.1 404 Not Found", "Content-Length: 9\r\n", "Not Found")},
      {416, Reply("HTTP/1.1 416 Range Not Satisfiable",
                  "Content-Range: bytes */1000\r\nContent-Length: 0\r\n", "")},
      {301,
       Reply("HTTP/1.1 301 Moved", "Location: HTTP://Other.Example/New\r\nContent-Length: 5\r\n", "moved")},
      {500, Reply("HTTP/1.1 500 Oops", "", "server error body")},
  };
  for (const auto& [status, reply] : cases) {
    SCOPED_TRACE(status);
    LoopbackServer server(Always(reply, true));
    std::string file = dir + "/update.bin";
    // The file already holds 1000 bytes, so each request asks for the rest from offset 1000.
    // Whatever the status, those 1000 bytes must stay as they were.
    testenv::WriteFile(file, Pattern(1000));
    EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
    EXPECT_EQ(http.Status, status);
    EXPECT_EQ(testenv::ReadFile(file), Pattern(1000));
    if (status == 301) {
      // The Location value is stored lowercased as a whole, path included, and its presence is
      // flagged.
      EXPECT_STREQ(http.Location.Text, "http://other.example/new");
      EXPECT_TRUE(http.Flags & HTTP_FLAG_LOCATION);
    }
    std::string missing = dir + "/missing.bin";
    EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, missing.c_str()), QORHTTP_FAILURE);
    // A failed transfer into a file that did not exist leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

TEST_F(HttpClient, ResumeAppendsOnlyAMatchingPartialReply) {
  const std::string whole = Pattern(5000);
  LoopbackServer server(testnet::ServeFiles({{"/update.bin", whole}}));
  std::string file = dir + "/update.bin";
  // The file holds the first 1000 of 5000 bytes, so the request asks for "bytes=1000-" and the 206
  // part is appended to make the whole.
  testenv::WriteFile(file, whole.substr(0, 1000));
  int last = 0;
  ASSERT_EQ(
      http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str(), [&](int n) { last = n; }),
      QORHTTP_SUCCESS);
  EXPECT_EQ(http.Status, 206);
  EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=1000-");
  EXPECT_EQ(testenv::ReadFile(file), whole);
  // Length and the progress callback count only the 4000 bytes of this part, not the 1000 already
  // on disk.
  EXPECT_EQ(http.Length, 4000);
  EXPECT_EQ(last, 4000);  // counts only this transfer
  // Complete already: the server answers 416 and the file stays.
  EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
  // The full file leads to a request from offset 5000, which this server answers with 416. That
  // status fails the transfer and leaves the file whole.
  EXPECT_EQ(http.Status, 416);
  EXPECT_EQ(testenv::ReadFile(file), whole);
}

TEST_F(HttpClient, ServerIgnoringTheRangeRewritesTheFile) {
  const std::string whole = Pattern(3000);
  LoopbackServer server(Always(WithLength(whole), true));
  std::string file = dir + "/update.bin";
  testenv::WriteFile(file, std::string(1000, 'x'));
  ASSERT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_SUCCESS);
  EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=1000-");
  // A 200 in answer to a ranged request rewrites the file from the start. Appending would have
  // left 1000 'x' bytes before the 3000, and this check would fail.
  EXPECT_EQ(testenv::ReadFile(file), whole);
}

TEST_F(HttpClient, PartialReplyForAnotherOffsetFails) {
  const std::string whole = Pattern(3000);
  // Each case must fail and keep the file's 1000 bytes. "from 0" and "from 999" start at the wrong
  // offset for a 1000-byte file. "no Content-Range" leaves the offset unknown. "length disagrees"
  // gives 10 bytes for a 2000-byte range.
  const std::pair<const char*, std::string> cases[] = {
      {"from 0", Reply("HTTP/1.1 206 Partial Content",
                       "Content-Range: bytes 0-2999/3000\r\nContent-Length: 3000\r\n", whole)},
      {"from 999",
       Reply("HTTP/1.1 206 Partial Content", "Content-Range: bytes 999-2999/3000\r\nContent-Length: 2001\r\n",
             whole.substr(999))},
      {"no Content-Range",
       Reply("HTTP/1.1 206 Partial Content", "Content-Length: 2000\r\n", whole.substr(1000))},
      {"length disagrees",
       Reply("HTTP/1.1 206 Partial Content", "Content-Range: bytes 1000-2999/3000\r\nContent-Length: 10\r\n",
             whole.substr(1000, 10))},
      // Two ranges that differ leave the part's place unknown, whichever of them is right.
      {"two ranges, the right one last", Reply("HTTP/1.1 206 Partial Content",
                                               "Content-Range: bytes 0-1999/3000\r\nContent-Range: bytes "
                                               "1000-2999/3000\r\nContent-Length: 2000\r\n",
                                               whole.substr(1000))},
      {"two ranges, the right one first",
       Reply("HTTP/1.1 206 Partial Content",
             "Content-Range: bytes 1000-2999/3000\r\nContent-Range: bytes 1000-2999/4000\r\nContent-Length: "
             "2000\r\n",
             whole.substr(1000))},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    LoopbackServer server(Always(reply, true));
    std::string file = dir + "/update.bin";
    testenv::WriteFile(file, whole.substr(0, 1000));
    EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
    EXPECT_EQ(testenv::ReadFile(file), whole.substr(0, 1000));
  }
  // A partial reply to a request for the whole body.
  LoopbackServer server(Always(cases[0].second, true));
  // Into memory no range is asked, so a 206 does not answer this request and it fails too.
  EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false), QORHTTP_FAILURE);
}

// A reply refused for its ranges leaves nothing behind in the client: neither the refusal nor its
// unread body, on a connection the server would keep, reaches the next request.
TEST_F(HttpClient, TheRequestAfterARefusedRangeWorks) {
  const std::string whole = Pattern(3000);
  // Two different Content-Range headers are refused. The 2000-byte body follows its
  // Content-Length, so the server could keep the connection after it.
  const std::string twoRanges = Reply("HTTP/1.1 206 Partial Content",
                                      "Content-Range: bytes 0-1999/3000\r\nContent-Range: bytes "
                                      "1000-2999/3000\r\nContent-Length: 2000\r\n",
                                      whole.substr(1000));
  // The next request is answered with the refused reply, on a connection kept open; every other
  // one with the file or its rest.
  std::atomic<bool> refuseNext{false};
  LoopbackServer server([&](Connection& c) {
    Request r;
    while (c.ReadRequest(r)) {
      std::string reply;
      // exchange reads and clears the flag in one step, so exactly one request after each setting
      // gets the refusal.
      if (refuseNext.exchange(false))
        reply = twoRanges;
      else if (r.Header("Range") == "bytes=1000-")
        reply = Reply("HTTP/1.1 206 Partial Content",
                      "Content-Range: bytes 1000-2999/3000\r\nContent-Length: 2000\r\n", whole.substr(1000));
      else
        reply = WithLength(whole);
      if (!c.Send(reply)) return;
    }
  });
  const std::string file = dir + "/update.bin";
  const struct {
    const char* name;
    bool resume;  // the next request resumes the same file, else it asks for the whole into memory
  } nexts[] = {{"resuming", true}, {"the whole body", false}};
  for (const auto& next : nexts) {
    SCOPED_TRACE(next.name);
    refuseNext = true;
    testenv::WriteFile(file, whole.substr(0, 1000));
    // Keep-alive is asked, so the refused reply arrives on a connection that the next Get could
    // reuse.
    ASSERT_EQ(http.Get(server.Url("/update.bin").c_str(), true, nullptr, file.c_str()), QORHTTP_FAILURE);
    EXPECT_EQ(testenv::ReadFile(file), whole.substr(0, 1000));
    if (next.resume) {
      ASSERT_EQ(http.Get(server.Url("/update.bin").c_str(), true, nullptr, file.c_str()), QORHTTP_SUCCESS);
      EXPECT_EQ(http.Status, 206);
      EXPECT_EQ(testenv::ReadFile(file), whole);
    } else {
      ASSERT_EQ(http.Get(server.Url("/update.bin").c_str(), true), QORHTTP_SUCCESS);
      EXPECT_EQ(http.Status, 200);
      EXPECT_EQ(Body(http), whole);
    }
    // Header gives an empty string for a header the request lacks, so the whole-body case shows
    // that no Range was sent.
    EXPECT_EQ(server.Requests().back().Header("Range"), next.resume ? "bytes=1000-" : "");
  }
}

// A part is appended only when its body is exactly its range, whatever the framing; otherwise the
// file is cut back to what it held before the request.
TEST_F(HttpClient, PartialReplyAppendsExactlyItsRange) {
  // The file holds "HELLO", so the request asks for "bytes=5-" and the only right part is "world",
  // bytes 5 to 9 of 10. The chunked cases split it as 2 + 3 or as 5. The size "14" is hex for the
  // 20 bytes of "world and then more.". The early-closed cases stop inside a chunk or before the
  // last one.
  const std::string whole = "HELLOworld";
  const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\n";
  const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
  };
  const Case cases[] = {
      {"chunked, exact", chunked + "2\r\nwo\r\n3\r\nrld\r\n0\r\n\r\n", true},
      {"chunked, exact, a trailer names another range",
       chunked + "5\r\nworld\r\n0\r\nContent-Range: bytes 0-4/10\r\n\r\n", true},
      {"chunked, longer", chunked + "14\r\nworld and then more.\r\n0\r\n\r\n", false},
      {"chunked, longer in a later chunk", chunked + "5\r\nworld\r\n3\r\nabc\r\n0\r\n\r\n", false},
      {"chunked, shorter", chunked + "3\r\nwor\r\n0\r\n\r\n", false},
      {"chunked, closed early", chunked + "5\r\nwo", false},
      {"chunked, closed before the last chunk", chunked + "5\r\nworld\r\n", false},
      {"to the close, exact", head + "\r\nworld", true},
      {"to the close, longer", head + "\r\nworld and more", false},
      {"to the close, shorter", head + "\r\nwor", false},
      {"length, closed early", head + "Content-Length: 5\r\n\r\nwo", false},
      {"the same range twice", head + "Content-Range: bytes 5-9/10\r\n\r\nworld", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(Always(c.reply, true));
    const std::string file = dir + "/update.bin";
    testenv::WriteFile(file, whole.substr(0, 5));
    EXPECT_EQ(http.Get(server.Url("/update.bin").c_str(), false, nullptr, file.c_str()),
              c.ok ? QORHTTP_SUCCESS : QORHTTP_FAILURE);
    EXPECT_EQ(server.Requests().back().Header("Range"), "bytes=5-");
    EXPECT_EQ(http.Status, 206);
    // The Content-Range from the head is the one kept: a trailer naming "bytes 0-4/10" does not
    // replace it.
    EXPECT_STREQ(http.ContentRange.Text, "bytes 5-9/10");
    EXPECT_EQ(testenv::ReadFile(file), c.ok ? whole : whole.substr(0, 5));
    if (c.ok) {
      // Length counts only the 5 bytes of the part.
      EXPECT_EQ(http.Length, 5);
    }
  }
}

TEST_F(HttpClient, LargeFileBodyStreamsToDisk) {
  const std::string whole = Pattern(3 * 1024 * 1024 + 17);  // larger than the memory cap
  LoopbackServer server(testnet::ServeFiles({{"/big.bin", whole}}));
  std::string file = dir + "/big.bin";
  ASSERT_EQ(http.Get(server.Url("/big.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_SUCCESS);
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
  // A body streamed to a file leaves no copy in memory.
  EXPECT_EQ(http.Body, nullptr);
  EXPECT_EQ(http.Get(server.Url("/big.bin").c_str(), false), QORHTTP_FAILURE);  // over 1 MiB into memory
}

TEST_F(HttpClient, MemoryBodiesAreCapped) {
  // With a cap of 1000 bytes, 1001 bytes fail whether framed by length, by one chunk of 0x3E9 =
  // 1001 bytes, or by the close. Exactly 1000 bytes still succeed.
  http.MaxBodySize = 1000;
  const std::pair<const char*, std::string> cases[] = {
      {"length", WithLength(Pattern(1001))},
      {"chunked", Reply("HTTP/1.1 200 OK", "Transfer-Encoding: chunked\r\n",
                        "3E9\r\n" + Pattern(1001) + "\r\n0\r\n\r\n")},
      {"until close", Reply("HTTP/1.1 200 OK", "", Pattern(1001))},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    LoopbackServer server(Always(reply, true));
    EXPECT_EQ(http.Get(server.Url("/").c_str(), false), QORHTTP_FAILURE);
  }
  LoopbackServer server(Always(WithLength(Pattern(1000)), true));
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false), QORHTTP_SUCCESS);
}

TEST_F(HttpClient, LongHeaderLinesAreJoinedUpToACap) {
  std::string longValue(3000, 'v');
  LoopbackServer server(
      Always(WithLength("ok", "X-Long: " + longValue + "\r\nContent-Type: text/x\r\n"), true));
  ASSERT_EQ(http.Get(server.Url("/").c_str(), false), QORHTTP_SUCCESS);
  // A 3000-byte header line is read whole and kept as one entry, and the next header is still
  // parsed after it. A 40000-byte line fails the transfer, so the cap lies between those two
  // sizes.
  EXPECT_EQ(std::string(http.Headers->GetString(1)), "X-Long: " + longValue);
  EXPECT_STREQ(http.ContentType.Text, "text/x");
  LoopbackServer huge(Always(WithLength("ok", "X-Huge: " + std::string(40000, 'h') + "\r\n"), true));
  EXPECT_EQ(http.Get(huge.Url("/").c_str(), false), QORHTTP_FAILURE);
}

TEST_F(HttpClient, TimeOutWhenTheServerSaysNothing) {
  // The server stays silent far longer than the client's limit.
  LoopbackServer server([](Connection& c) {
    Request r;
    c.ReadRequest(r);
    c.WaitPeerClosed(120000);
  });
  // With a limit of 1 s, the failure must come after at least 0.9 s and long before the server's
  // 120 s wait ends. Its status is the time-out marker rather than a server status.
  http.Timeout = 1;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_FAILURE);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(http.Status, HTTP_STATUS_TIMED_OUT);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(server.Accepts(), 1);  // a time-out is not retried
}

TEST_F(HttpClient, TimeOutInTheMiddleOfABody) {
  LoopbackServer server([](Connection& c) {
    Request r;
    c.ReadRequest(r);
    c.Send(Reply("HTTP/1.1 200 OK", "Content-Length: 100\r\n", "part"));
    c.WaitPeerClosed(5000);
  });
  http.Timeout = 1;
  std::string file = dir + "/t.bin";
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
  // The reply promises 100 bytes, sends 4 and falls silent. The transfer times out, and Length
  // reports the 4 bytes received.
  EXPECT_EQ(http.Length, 4);
}

TEST_F(HttpClient, ConnectFailures) {
  EXPECT_EQ(http.Get("http://127.0.0.1:1/", false), QORHTTP_FAILURE);
  // Port 1 on the loopback address takes no connection, and with no reply read the status stays 0.
  EXPECT_EQ(http.Status, 0);
  // The others fail as well: an empty host, a scheme other than http, an empty URL and a null
  // pointer.
  EXPECT_EQ(http.Get("http:///nohost", false), QORHTTP_FAILURE);
  EXPECT_EQ(http.Get("ftp://127.0.0.1/", false), QORHTTP_FAILURE);
  EXPECT_EQ(http.Get("", false), QORHTTP_FAILURE);
  EXPECT_EQ(http.Get(nullptr, false), QORHTTP_FAILURE);
}

TEST_F(HttpClient, UnopenableOutputFileFailsBeforeTheBody) {
  LoopbackServer server(Always(WithLength("abc"), true));
  std::string file = dir + "/no/such/folder/f.bin";
  // A path whose folders do not exist cannot be opened, and the transfer fails.
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
}

// A pipe (or any other file that is not a regular one) is refused at once instead of waiting for a
// reader, with a reader on it or not.
TEST_F(HttpClient, OutputThatIsNoRegularFileIsRefused) {
  LoopbackServer server(Always(WithLength("abc")));
  const std::string fifo = dir + "/pipe.bin";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader, opening a FIFO for writing could block; the transfer is refused at once
  // instead.
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, fifo.c_str()), QORHTTP_FAILURE);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, fifo.c_str()), QORHTTP_FAILURE);
  char byte;
  // read returns 0, end of file, because no writer is left and no byte was written.
  EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written into it
  close(reader);
  // A character device such as /dev/null is not a regular file either, and it is refused.
  EXPECT_EQ(http.Get(server.Url("/").c_str(), false, nullptr, "/dev/null"), QORHTTP_FAILURE);
}

TEST_F(HttpClient, ThroughAProxyTheRequestNamesTheOrigin) {
  LoopbackServer proxy(Always(WithLength("via proxy"), true));
  http.Proxy.Assign(("http://" + proxy.HostPort()).c_str());
  ASSERT_EQ(http.Get("http://update.example.org:8080/u.txt?lang=ENU", false), QORHTTP_SUCCESS);
  EXPECT_EQ(Body(http), "via proxy");
  auto r = proxy.Requests().at(0);
  // Through a proxy, the request line carries the absolute URL, and Host names the origin with its
  // port 8080, not the proxy.
  EXPECT_EQ(r.target, "http://update.example.org:8080/u.txt?lang=ENU");
  EXPECT_EQ(r.Header("Host"), "update.example.org:8080");
  // After the transfer, Url names the proxy, with the path "/".
  EXPECT_EQ(std::string(http.Url->GetText()), "http://" + proxy.HostPort() + "/");
  ASSERT_EQ(http.Get("http://update.example.org/u.txt", false), QORHTTP_SUCCESS);
  // For the default port 80, the Host line sent through the proxy also drops the port.
  EXPECT_EQ(proxy.Requests().at(1).Header("Host"), "update.example.org");
}

TEST_F(HttpClient, ProxyWithoutHostMeansDirect) {
  LoopbackServer server(Always(WithLength("direct"), true));
  // A proxy text that is empty, or has no host, or only a port, is treated as no proxy. The
  // request then goes straight to the server in origin form.
  for (const char* proxy : {"http://", "http://:3128", ""}) {
    SCOPED_TRACE(proxy);
    http.Proxy.Assign(proxy);
    ASSERT_EQ(http.Get(server.Url("/d").c_str(), false), QORHTTP_SUCCESS);
    EXPECT_EQ(server.Requests().back().target, "/d");
  }
}

TEST_F(HttpClient, AbortFromAnotherThreadEndsTheTransferWithoutLeaks) {
  std::atomic<bool> stalled{false};
  LoopbackServer server([&](Connection& c) {
    Request r;
    c.ReadRequest(r);
    // The reply promises 10,000,000 bytes, sends 20000 and then holds the connection. So only the
    // abort can end the transfer before the 60 s limit.
    c.Send(Reply("HTTP/1.1 200 OK", "Content-Length: 10000000\r\n", Pattern(20000)));
    stalled = true;
    c.WaitPeerClosed(120000);
  });
  // Descriptors are counted before the client exists and compared after it is destroyed, which
  // shows that its socket and output file were closed.
  const int before = testnet::OpenDescriptorCount();
  {
    QorHTTP client;
    client.Timeout = 60;  // the abort, not the time limit, must end it
    std::string file = dir + "/aborted.bin";
    std::mutex m;
    std::condition_variable cv;
    // receiving is guarded by m and set by the first progress call. The other thread therefore
    // waits until body bytes flow, then waits for stalled, before it aborts.
    bool receiving = false;
    std::thread ui([&] {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return receiving; });
      lock.unlock();
      testenv::WaitFor([&] { return stalled.load(); });
      client.Abort();
    });
    auto start = std::chrono::steady_clock::now();
    int result = client.Get(server.Url("/big").c_str(), true, nullptr, file.c_str(), [&](int) {
      std::lock_guard<std::mutex> lock(m);
      receiving = true;
      cv.notify_one();
    });
    ui.join();
    EXPECT_EQ(result, QORHTTP_FAILURE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(client.Connected);
    // After an abort the client holds neither a socket nor an output file; both are marked -1.
    EXPECT_EQ(client.Socket, -1);
    EXPECT_EQ(client.Output, -1);
    // A later transfer is not affected by the earlier abort.
    LoopbackServer again(Always(WithLength("fine"), true));
    EXPECT_EQ(client.Get(again.Url("/").c_str(), false), QORHTTP_SUCCESS);
  }
  // The server side closes its end on its own thread.
  testenv::WaitFor([&] { return testnet::OpenDescriptorCount() == before; });
  EXPECT_EQ(testnet::OpenDescriptorCount(), before);
}

TEST_F(HttpClient, AbortWhileWaitingForTheHeaderAndWhenIdle) {
  std::atomic<bool> asked{false};
  LoopbackServer server([&](Connection& c) {
    Request r;
    c.ReadRequest(r);
    asked = true;
    c.WaitPeerClosed(120000);
  });
  http.Timeout = 60;  // the abort, not the time limit, must end it
  std::thread ui([&] {
    // The request has gone out: the client now waits for the answer.
    testenv::WaitFor([&] { return asked.load(); });
    http.Abort();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.Get(server.Url("/").c_str(), true), QORHTTP_FAILURE);
  ui.join();
  // The status tells an abort apart from a time-out.
  EXPECT_NE(http.Status, HTTP_STATUS_TIMED_OUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  http.Abort();  // nothing running: harmless
  LoopbackServer ok(Always(WithLength("x")));
  EXPECT_EQ(http.Get(ok.Url("/").c_str(), true), QORHTTP_SUCCESS);
  http.Abort();  // shuts the kept connection; the next request takes a new one
  EXPECT_EQ(http.Get(ok.Url("/").c_str(), true), QORHTTP_SUCCESS);
  EXPECT_EQ(ok.Accepts(), 2);
}

TEST_F(HttpClient, AbortDuringAConnectEndsItAtOnce) {
  testnet::UnansweredPort unanswered;
  ASSERT_TRUE(unanswered.Ready());
  http.Timeout = 60;  // the abort, not the time limit, must end it
  std::atomic<bool> connecting{false};
  // The connector raises a flag and then hands cancelFd on to DefaultConnect unchanged. The other
  // thread therefore aborts only once the connect has begun.
  Connector old = SetConnector([&](const char* host, int port, int timeout, int cancelFd) {
    connecting = true;
    return DefaultConnect(host, port, timeout, cancelFd);
  });
  std::thread ui([&] {
    testenv::WaitFor([&] { return connecting.load(); });
    http.Abort();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(http.Get(("http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/").c_str(), true),
            QORHTTP_FAILURE);
  ui.join();
  SetConnector(old);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // No socket from the unfinished connect is kept.
  EXPECT_EQ(http.Socket, -1);
  // The abort belonged to that transfer only.
  LoopbackServer ok(Always(WithLength("x")));
  EXPECT_EQ(http.Get(ok.Url("/").c_str(), false), QORHTTP_SUCCESS);
}

TEST(HttpHeaders, ARequestIsReadToo) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string request =
      "GET /file.bin?x=1 HTTP/1.1\r\nHost: a\r\nRange: Bytes=100-\r\nAuthorization: Basic QWxh\r\n"
      "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n";
  ASSERT_EQ(write(fds[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  QorHTTP http;
  // The same header reader serves a request. The socket is set directly, so no connection is made.
  http.Socket = fds[0];
  http.Connected = true;
  ASSERT_TRUE(http.ReadHeader(1, true));
  EXPECT_EQ(http.Kind, HTTP_KIND_GET);
  EXPECT_STREQ(http.Method.Text, "GET");
  EXPECT_STREQ(http.VersionText.Text, "HTTP/1.1");
  EXPECT_TRUE(http.Http11);
  EXPECT_STREQ(http.Url->Path, "/file.bin?x=1");
  // The "Bytes=" unit, in whatever case, is stripped, leaving only the range.
  EXPECT_STREQ(http.Range.Text, "100-");
  EXPECT_STREQ(http.Authorization.Text, "Basic QWxh");
  EXPECT_EQ(http.IfModifiedSince.year, 1994);
  // Of these three flags, only Authorization and If-Modified-Since are set; this GET request is
  // not marked cacheable.
  EXPECT_EQ(http.Flags & (HTTP_FLAG_CACHEABLE | HTTP_FLAG_AUTHORIZATION | HTTP_FLAG_IF_MODIFIED_SINCE),
            HTTP_FLAG_AUTHORIZATION | HTTP_FLAG_IF_MODIFIED_SINCE);
  close(fds[1]);
}

TEST(HttpHeaders, CacheAndDateHeaders) {
  struct Case {
    const char* headers;
    uint32_t set, clear;
  };
  const Case cases[] = {
      {"Cache-Control: no-cache\r\n", HTTP_FLAG_NO_CACHE, HTTP_FLAG_CACHEABLE},
      {"Cache-Control: must-revalidate\r\n", HTTP_FLAG_NO_CACHE | HTTP_FLAG_CACHEABLE, 0},
      {"Cache-Control: private\r\n", 0, HTTP_FLAG_CACHEABLE | HTTP_FLAG_NO_CACHE},
      {"Pragma: no-cache\r\n", HTTP_FLAG_NO_CACHE | HTTP_FLAG_CACHEABLE, 0},
      {"Expires: Sun, 06 Nov 1994 08:49:37 GMT\r\n", HTTP_FLAG_EXPIRES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string reply = std::string("HTTP/1.1 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n") +
                        c.headers + "\r\n";
    ASSERT_EQ(write(fds[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    QorHTTP http;
    http.Socket = fds[0];
    ASSERT_TRUE(http.ReadHeader(1, true));
    EXPECT_EQ(http.Flags & c.set, c.set);
    EXPECT_EQ(http.Flags & c.clear, 0u);
    // Last-Modified is parsed in every case, whatever cache header comes with it.
    EXPECT_EQ(http.LastModified.day, 15);
    EXPECT_EQ(http.LastModified.hour, 12);
    close(fds[1]);
  }
}
