/*
 * Checks the byte stream pair. A StringSink gathers little-endian writes that a ByteSource reads
 * back. A source that runs short fails for good, without moving or copying. A ByteSink subclass
 * that fails once makes no further writes.
 */
#include "platform/ByteStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

using namespace platform;

TEST(ByteStream, LittleEndianRoundTrip) {
  StringSink sink;
  sink.WriteU8(0x01);
  sink.WriteU16(0x0302);
  sink.WriteU32(0x07060504);
  sink.WriteI32(-2);
  sink.WriteU64(0x0F0E0D0C0B0A0908ULL);
  sink.WriteBytes("xy");
  // Each value is laid out low byte first: 0x0302 becomes 02 03, and -2 becomes FE FF FF FF in
  // two's complement; 1+2+4+4+8+2 gives the 21 bytes.
  EXPECT_EQ(sink.Data(), std::string("\x01\x02\x03\x04\x05\x06\x07\xFE\xFF\xFF\xFF"
                                     "\x08\x09\x0A\x0B\x0C\x0D\x0E\x0Fxy",
                                     21));
  ByteSource in(sink.Data());
  EXPECT_EQ(in.ReadU8(), 0x01);
  EXPECT_EQ(in.ReadU16(), 0x0302);
  EXPECT_EQ(in.ReadU32(), 0x07060504u);
  EXPECT_EQ(in.ReadI32(), -2);
  EXPECT_EQ(in.ReadU64(), 0x0F0E0D0C0B0A0908ULL);
  EXPECT_EQ(in.Take(2), "xy");
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Failed());
}

TEST(ByteStream, ShortReadsFailWithoutCopying) {
  const std::string data("\x01\x02\x03", 3);
  struct Case {
    const char* name;
    std::function<bool(ByteSource&)> read;
  } cases[] = {
      {"U32", [](ByteSource& s) { return s.ReadU32() == 0; }},
      {"U64", [](ByteSource& s) { return s.ReadU64() == 0; }},
      {"Take", [](ByteSource& s) { return s.Take(4).empty(); }},
      {"Skip", [](ByteSource& s) { return !s.Skip(4); }},
      {"Read",
       [](ByteSource& s) {
         char out[4] = {'k', 'e', 'e', 'p'};
         // A failed Read must leave the caller's buffer as it was, so the prefilled text is
         // compared afterwards.
         return !s.Read(out, 4) && std::string(out, 4) == "keep";
       }},
      {"huge", [](ByteSource& s) { return s.Take(SIZE_MAX).empty(); }},
  };
  for (const auto& c : cases) {
    ByteSource in(data);
    EXPECT_TRUE(c.read(in)) << c.name;
    EXPECT_TRUE(in.Failed()) << c.name;
    EXPECT_EQ(in.Position(), 0u) << c.name;
    // Once failed, even reads that would fit yield nothing.
    EXPECT_EQ(in.ReadU8(), 0) << c.name;
  }
}

TEST(ByteStream, SinkStopsAtFirstFailure) {
  class FailingSink : public ByteSink {
   public:
    int calls = 0;

   protected:
    // Returns true on the first call only, so the second WriteU32 fails; calls staying at 2 after
    // three writes shows a failed sink never calls DoWrite again.
    bool DoWrite(const void*, size_t) override { return ++calls < 2; }
  } sink;
  EXPECT_TRUE(sink.WriteU32(1));
  EXPECT_FALSE(sink.WriteU32(2));
  EXPECT_FALSE(sink.WriteU32(3));
  EXPECT_TRUE(sink.Failed());
  EXPECT_EQ(sink.calls, 2);
}
