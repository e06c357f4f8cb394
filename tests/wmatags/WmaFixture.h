#pragma once
// WMA files made by ffmpeg at test time, and the fingerprint of their decoded audio.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestEnv.h"

namespace wmafixture {

inline std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

using Metadata = std::vector<std::pair<std::string, std::string>>;

// A WMA (wmav2) file of a sine tone with the given ffmpeg metadata (ffmpeg keeps unknown keys as
// attribute names, so "WM/Year" lands as it is).
inline void MakeWma(const std::string& path, const Metadata& metadata, const std::string& seconds = "2") {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=" + seconds + " -c:a wmav2";
  for (const auto& [key, value] : metadata) cmd += " -metadata " + ShellQuote(key + "=" + value);
  cmd += " " + ShellQuote(path);
  ASSERT_EQ(testenv::Run(cmd), 0) << cmd;
}

// MD5 of the decoded audio samples; empty when ffmpeg cannot decode the file.
inline std::string DecodedMd5(const std::string& path) {
  const std::string out = path + ".md5";
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -i " + ShellQuote(path) + " -map 0:a -f md5 " + ShellQuote(out);
  if (testenv::Run(cmd) != 0) return {};
  std::string md5 = testenv::ReadFile(out);
  while (!md5.empty() && (md5.back() == '\n' || md5.back() == '\r')) md5.pop_back();
  return md5;
}

}  // namespace wmafixture
