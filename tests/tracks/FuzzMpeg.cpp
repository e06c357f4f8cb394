// The MPEG analysis of arbitrary file contents: frame scan and its confirmation, ID3v2 skip, RIFF/WAVE
// data chunk, Xing header and the frames walked to check it, a ZIP's end record, ID3v1 tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tracks/Mp3info.h"

namespace {

// A text as a block built from it holds it: blanks at its end are not written.
std::string Written(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Mp3Info info;
  if (info.OpenData(std::string_view(reinterpret_cast<const char*>(data), size)) != Mp3Ok) return 0;
  volatile int64_t sink = info.GetBitrate() + info.GetFrameCount() + info.GetLength();
  // A confirmed file starts with a whole frame; the audio lies inside the file and holds the first
  // header; another format's file is never opened as MPEG.
  if (info.Container || !info.Header.IsValid() || info.AudioSize > info.FileSize ||
      (info.Confirmed && (info.Header.GetFrameLength() <= 0 || info.AudioSize < 4)) || info.AudioSize == 0 ||
      // From memory there is nothing to write into: that is the one refusal left for MPEG audio.
      (info.MayChangeTag(TagChange::Write).Refusal == TagRefusal::CannotWrite) !=
          (info.Confirmed && !info.InRiff))
    __builtin_trap();
  sink =
      sink + static_cast<int64_t>(info.GetTitle().size() + info.GetArtist().size() + info.GetAlbum().size() +
                                  info.GetComment().size() + info.GetGenreName().size());
  (void)sink;
  // What was read must build a block that reads back the same, less the blanks at a text's end
  // (a text cut by a zero inside its field may end in blanks).
  if (info.HasTag) {
    Id3v1Block block{};
    info.Tag.Build(block);
    Id3v1Tag again;
    again.Clear();
    if (!again.Parse(block) || again.Title != Written(info.Tag.Title) ||
        again.Artist != Written(info.Tag.Artist) || again.Album != Written(info.Tag.Album) ||
        again.Genre != info.Tag.Genre)
      __builtin_trap();
  }
  return 0;
}
