// The HTTP client against real peers: nginx as the origin server, tinyproxy as the proxy.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>

#include "RealPeers.h"
#include "TestEnv.h"
#include "updater/QorHTTP.h"

namespace {

// Builds size bytes of repeatable pseudo-random data. Each byte is the top byte of a 32-bit linear
// congruential state that starts from a fixed seed. Every fixture therefore gets identical
// content, and a byte misplaced by a resumed download fails the whole-file comparison. The
// unsigned arithmetic wraps modulo 2^32.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Returns the local port of the socket, or -1 when getsockname fails. A fresh connect would get a
// new ephemeral port, so an unchanged port across two requests means the client reused its
// connection.
int LocalPort(int sock) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  return ntohs(a.sin_port);
}

class HttpPeers : public ::testing::Test {
 protected:
  // Each test gets a fresh document root with the description file and the large binary, plus an
  // empty output directory, so no partial file from one test can seed another. The short Timeout
  // keeps a stalled peer from holding a test.
  void SetUp() override {
    root = testenv::MakeTempDir("docroot");
    testenv::WriteFile(root + "/update.txt",
                       "UPDATE\nVERSION 2.1\nURL http://example/musdex.bin\nENDUPDATE\n");
    testenv::WriteFile(root + "/musdex.bin", whole);
    out = testenv::MakeTempDir("out");
    http.Timeout = 2;
  }
  // 4 MiB plus 123 bytes. The 1 MiB abort threshold in InterruptedDownload falls well before the
  // end, and the 123 extra bytes leave a tail that does not end on a power-of-two boundary.
  const std::string whole = Pattern(4 * 1024 * 1024 + 123);
  std::string root, out;
  QorHTTP http;
};

// Interrupts a download after about a quarter of it, as a broken line or the Abort button would.
int InterruptedDownload(QorHTTP& http, const std::string& url, const std::string& file) {
  // Abort is called from inside the client's own progress callback once the reported count passes
  // 1 MiB, so Get returns failure with the downloaded part already in the file.
  return http.Get(url.c_str(), false, nullptr, file.c_str(), [&](int received) {
    if (received > 1024 * 1024) http.Abort();
  });
}

}  // namespace

TEST_F(HttpPeers, NginxKeepsTheConnectionForTheNextRequest) {
  testnet::NginxServer nginx(root);
  ASSERT_TRUE(nginx.Started()) << nginx.Log();
  // With true as the second argument the client must keep the connection, and the next assertion
  // checks Connected right after.
  ASSERT_EQ(http.Get(nginx.Url("/update.txt?lang=ENU").c_str(), true), QORHTTP_SUCCESS) << nginx.Log();
  EXPECT_EQ(std::string(http.Body, http.Length), testenv::ReadFile(root + "/update.txt"));
  ASSERT_TRUE(http.Connected);
  int port = LocalPort(http.Socket);
  std::string file = out + "/musdex.bin";
  // The second request goes to a file on the same client object. If the socket was not reused, the
  // port check below fails.
  ASSERT_EQ(http.Get(nginx.Url("/musdex.bin").c_str(), true, nullptr, file.c_str()), QORHTTP_SUCCESS);
  EXPECT_EQ(LocalPort(http.Socket), port);  // the same connection carried both
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
  // The "request=2" entry in the access log confirms on the server side what the port comparison
  // shows on the client side.
  EXPECT_NE(nginx.AccessLog().find("request=2"), std::string::npos) << nginx.AccessLog();
}

TEST_F(HttpPeers, NginxRangesAndErrors) {
  testnet::NginxServer nginx(root);
  ASSERT_TRUE(nginx.Started()) << nginx.Log();
  std::string file = out + "/musdex.bin";
  // Seeding the file with its first 1000 bytes makes the client resume. It must send "Range:
  // bytes=1000-" and get 206 with Length 4194427 - 1000 = 4193427, the part not yet on disk.
  testenv::WriteFile(file, whole.substr(0, 1000));
  ASSERT_EQ(http.Get(nginx.Url("/musdex.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_SUCCESS);
  EXPECT_EQ(http.Status, 206);
  EXPECT_EQ(http.Length, static_cast<int64_t>(whole.size() - 1000));
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
  EXPECT_NE(nginx.AccessLog().find("range=bytes=1000-"), std::string::npos) << nginx.AccessLog();
  // Complete already: 416, file untouched.
  EXPECT_EQ(http.Get(nginx.Url("/musdex.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_FAILURE);
  EXPECT_EQ(http.Status, 416);
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
  // Missing: 404, no file made.
  std::string missing = out + "/missing.bin";
  // A 404 must not leave an empty file behind at the target path.
  EXPECT_EQ(http.Get(nginx.Url("/missing.bin").c_str(), false, nullptr, missing.c_str()), QORHTTP_FAILURE);
  EXPECT_EQ(http.Status, 404);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(HttpPeers, DirectDownloadResumesAfterAnInterruption) {
  testnet::NginxServer nginx(root);
  ASSERT_TRUE(nginx.Started()) << nginx.Log();
  std::string file = out + "/musdex.bin";
  // false here asks for no keep-alive, so the resume below runs on a new connection.
  EXPECT_EQ(InterruptedDownload(http, nginx.Url("/musdex.bin"), file), QORHTTP_FAILURE);
  auto partial = std::filesystem::file_size(file);
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, whole.size());
  // The partial size is not fixed; it depends on where the abort landed. The resume must ask from
  // exactly that offset and deliver whole.size() - partial bytes.
  ASSERT_EQ(http.Get(nginx.Url("/musdex.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_SUCCESS)
      << nginx.Log();
  EXPECT_EQ(http.Status, 206);
  EXPECT_EQ(http.Length, static_cast<int64_t>(whole.size() - partial));
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
}

TEST_F(HttpPeers, ProxiedDownloadResumesAfterAnInterruption) {
  testnet::NginxServer nginx(root);
  ASSERT_TRUE(nginx.Started()) << nginx.Log();
  testnet::TinyProxy proxy;
  ASSERT_TRUE(proxy.Started()) << proxy.Log();
  // From here every request goes through tinyproxy, including the keep-alive description fetch.
  http.Proxy.Assign(proxy.ProxyUrl().c_str());
  // The description file through the proxy, asking for keep-alive.
  ASSERT_EQ(http.Get(nginx.Url("/update.txt?lang=ENU").c_str(), true), QORHTTP_SUCCESS) << proxy.Log();
  EXPECT_EQ(std::string(http.Body, http.Length), testenv::ReadFile(root + "/update.txt"));
  std::string file = out + "/musdex.bin";
  // The abort happens mid-body on a proxied connection that was kept alive. The next Get must then
  // work on a sound connection.
  EXPECT_EQ(InterruptedDownload(http, nginx.Url("/musdex.bin"), file), QORHTTP_FAILURE);
  auto partial = std::filesystem::file_size(file);
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, whole.size());
  ASSERT_EQ(http.Get(nginx.Url("/musdex.bin").c_str(), false, nullptr, file.c_str()), QORHTTP_SUCCESS)
      << proxy.Log() << nginx.Log();
  EXPECT_EQ(http.Status, 206);
  EXPECT_TRUE(testenv::ReadFile(file) == whole);
  // The origin saw the requests with its own name in Host and the range asked for.
  std::string log = nginx.AccessLog();
  // The logged request line starts with the path, not an absolute URL, so nginx received origin
  // form through the proxy. "HTTP/1." accepts either 1.0 or 1.1 from the proxy.
  EXPECT_NE(log.find("\"GET /musdex.bin HTTP/1."), std::string::npos) << log;
  EXPECT_NE(log.find("host=127.0.0.1:" + std::to_string(nginx.Port())), std::string::npos) << log;
  EXPECT_NE(log.find("range=bytes=" + std::to_string(partial) + "-"), std::string::npos) << log;
  // The proxy's own log naming the file shows the download really went through it and not straight
  // to nginx.
  EXPECT_NE(proxy.Log().find("musdex.bin"), std::string::npos) << proxy.Log();
}
