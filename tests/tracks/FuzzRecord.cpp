// The record stream reader of every catalogue version. The first byte chooses the version (and,
// for version 0, the stated record size); records are read until the stream ends or fails. Every
// record read whole must survive a round trip through the current version, and reading it while
// sharing texts with the record before must give the same record.
#include <cstddef>
#include <cstdint>

#include "platform/ByteStream.h"
#include "tracks/Dbrecord.h"

namespace {

bool Same(const DBRecord& a, const DBRecord& b) {
  return a.PathLabel == b.PathLabel && a.Directory == b.Directory && a.FileName == b.FileName &&
         a.FileSize == b.FileSize && a.Year == b.Year && a.Length == b.Length && a.Artist == b.Artist &&
         a.Title == b.Title && a.Album == b.Album && a.Genre == b.Genre && a.Comment == b.Comment &&
         a.Category == b.Category && a.Flags == b.Flags && a.DriveType == b.DriveType &&
         a.Bitrate == b.Bitrate && a.Track == b.Track && a.FileTime == b.FileTime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int version = data[0] % 5;
  size_t oldSize = OldRecordSize;
  if (version == 0) {
    if (size < 3) return 0;
    oldSize = (static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8) % (OldRecordSize + 1);
    data += 2;
    size -= 2;
  }
  platform::ByteSource in(data + 1, size - 1);
  // The same stream read again, each record sharing its texts with the one read before: the
  // sharing never changes what is read, nor how far.
  platform::ByteSource sharing = in;
  DBRecord previous;
  for (int i = 0; i < 64 && !in.AtEnd() && !in.Failed(); ++i) {
    DBRecord r;
    const bool ok = version == 0 ? r.ReadOld(in, oldSize) : r.Read(in, version);
    if (version != 0) {
      DBRecord shared;
      const bool sharedOk = shared.Read(sharing, version, &previous);
      if (sharedOk != ok || sharing.Position() != in.Position() || !Same(shared, r) ||
          shared.LengthText != r.LengthText)
        __builtin_trap();
      previous = shared;
    }
    if (!ok) {
      if (!in.Failed()) __builtin_trap();  // a failed read always leaves the failure state
      break;
    }
    if (r.LengthText.empty() && version != 0) __builtin_trap();
    platform::StringSink out;
    if (!r.Write(out)) __builtin_trap();
    platform::ByteSource back(out.Data());
    DBRecord copy;
    if (!copy.Read(back, RecordVersion) || !back.AtEnd() || !Same(r, copy)) __builtin_trap();
    if (version == 0 && oldSize == 0) break;  // an empty block never advances
  }
  return 0;
}
