#include <gtest/gtest.h>

#include <string>

#include "updater/Parseurl.h"

namespace {
std::string S(const char* p) {
  return p ? p : "<null>";
}

struct UrlCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  int port;
  const char* path;
  const char* built;
};

const UrlCase kCases[] = {
    {"http://www.example.com/update/musdex.txt?lang=ENU", "http", nullptr, nullptr, "www.example.com", 80,
     "/update/musdex.txt?lang=ENU", "http://www.example.com:80/update/musdex.txt?lang=ENU"},
    {"http://example.com:8080/a", "http", nullptr, nullptr, "example.com", 8080, "/a",
     "http://example.com:8080/a"},
    {"http://example.com", "http", nullptr, nullptr, "example.com", 80, nullptr, "http://example.com:80/"},
    {"http://example.com/", "http", nullptr, nullptr, "example.com", 80, nullptr, "http://example.com:80/"},
    {"http://joe:secret@example.com:81/x", "http", "joe", "secret", "example.com", 81, "/x",
     "http://joe:secret@example.com:81/x"},
    {"http://@example.com/x", "http", "", nullptr, "example.com", 80, "/x", "http://@example.com:80/x"},
    {"http://@@o/x", "http", "", nullptr, "@o", 80, "/x", "http://@@o:80/x"},
    {"http://joe@example.com/x", "http", "joe", nullptr, "example.com", 80, "/x",
     "http://joe@example.com:80/x"},
    {"http://example.com/a b c", "http", nullptr, nullptr, "example.com", 80, "/a",
     "http://example.com:80/a"},
    {"http://example.com/a\r\nX-Injected: 1", "http", nullptr, nullptr, "example.com", 80, "/a",
     "http://example.com:80/a"},
    // No scheme: no host, unless user information names one.
    {"example.com:8080", nullptr, nullptr, nullptr, nullptr, 80, nullptr, "/"},
    {"example.com/path", nullptr, nullptr, nullptr, nullptr, 80, "/path", "/path"},
    {"joe:pw@example.com:81/p", nullptr, "joe", "pw", "example.com", 81, "/p", "joe:pw@example.com:81/p"},
    // Ports that are no ports read as 0.
    {"http://example.com:99999/", "http", nullptr, nullptr, "example.com", 0, nullptr, "http://example.com/"},
    {"http://example.com:-1/", "http", nullptr, nullptr, "example.com", 0, nullptr, "http://example.com/"},
    {"http://example.com:/", "http", nullptr, nullptr, "example.com", 0, nullptr, "http://example.com/"},
    {"http://example.com:8080abc/", "http", nullptr, nullptr, "example.com", 8080, nullptr,
     "http://example.com:8080/"},
    {"http:///path", "http", nullptr, nullptr, nullptr, 80, "/path", "/path"},
    {"", nullptr, nullptr, nullptr, nullptr, 80, nullptr, "/"},
};
}  // namespace

TEST(Url, ParseAndBuildTable) {
  for (const UrlCase& c : kCases) {
    SCOPED_TRACE(c.text);
    URL url(c.text);
    EXPECT_EQ(S(url.Scheme), S(c.scheme));
    EXPECT_EQ(S(url.User), S(c.user));
    EXPECT_EQ(S(url.Password), S(c.password));
    EXPECT_EQ(S(url.Host), S(c.host));
    EXPECT_EQ(url.Port, c.port);
    EXPECT_EQ(S(url.Path), S(c.path));
    EXPECT_EQ(std::string(url.GetText()), c.built);
    EXPECT_GE(url.TextSize(), static_cast<int>(std::string(c.built).size()) + 1);
  }
}

TEST(Url, EmptyAndCleared) {
  URL url;
  EXPECT_EQ(url.Port, 80);
  EXPECT_STREQ(url.GetText(), "/");
  url.Parse(nullptr);
  EXPECT_STREQ(url.GetText(), "/");
  url.Parse("http://a:1/b");
  url.FreeHost();
  EXPECT_EQ(url.Host, nullptr);
  EXPECT_STREQ(url.GetText(), "/b");
  url.Clear();
  EXPECT_EQ(url.Port, 80);
  EXPECT_EQ(url.Path, nullptr);
  EXPECT_EQ(url.Text, nullptr);
  EXPECT_EQ(url.TextSize(), 40);
}

TEST(Url, ReparseReplacesEveryPart) {
  URL url("http://u:p@one.example:81/x");
  url.Parse("http://two.example/y");
  EXPECT_EQ(url.User, nullptr);
  EXPECT_EQ(url.Password, nullptr);
  EXPECT_STREQ(url.Host, "two.example");
  EXPECT_EQ(url.Port, 80);
  EXPECT_STREQ(url.Path, "/y");
}
