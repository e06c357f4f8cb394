#pragma once
// A second of silence encoded by lame with an ID3v1 tag (title "Old Title", artist "Old Artist",
// year 1999), made once per test program; tests copy it where they need a real track.
#include <gtest/gtest.h>

#include <string>

#include "TestEnv.h"

namespace encoded {

inline const std::string& TaggedMp3() {
  static const std::string path = [] {
    const std::string out = testenv::MakeTempDir("lame") + "/silence.mp3";
    EXPECT_EQ(
        testenv::Run("head -c 88200 /dev/zero | lame -r -s 44.1 --bitwidth 16 -m m --quiet --id3v1-only "
                     "--tt 'Old Title' --ta 'Old Artist' --ty 1999 - '" +
                     out + "' 2>/dev/null"),
        0);
    return out;
  }();
  return path;
}

}  // namespace encoded
