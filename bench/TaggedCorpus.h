#pragma once
// What the tag and scan benchmarks share: corpora of MPEG files as people have them (streams made
// by lame, tagged with ID3v2.3, ID3v2.4 and ID3v1 in every text encoding; and with cover art), the
// --files and --cover-files options,
// and a reporter that keeps each benchmark's median wall time for the summary.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// One file of the corpus and what its tags say.
struct CorpusFile {
  std::string path;
  std::string title;  // the title a reader that knows every tag kind finds
  std::string kind;   // the stream and the tags, for the summary
};

// The streams the corpus is made of: lame's CBR, VBR, mono, MPEG-2 and MPEG-2.5 output. Made once
// per run in the folder, with lame; empty (and a message on stderr) when lame fails or is missing.
std::vector<std::string> MakeLameStreams(const std::string& folder);

// Streams at the top bit rate, whose frames are all of the largest size: lame's 320 kbit/s CBR with
// its Info frame at 44.1 kHz (30 s and 200 s) and 48 kHz (20 s and 60 s). Their length must come
// from the Info frame's count, without a walk over their frames. Made as MakeLameStreams makes its.
std::vector<std::string> MakeTopRateStreams(const std::string& folder);

// The tagged corpus of those streams (WriteTaggedCorpus's tag kinds), in folders "top<k>".
std::vector<CorpusFile> WriteTopRateCorpus(const std::string& root, const std::vector<std::string>& streams,
                                           int count, int filesPerFolder);

// Writes count files under root, filesPerFolder to a subfolder ("disc<k>"), or all in root when 0:
// file i is stream i % streams with tag kind i % (tag kinds). Empty when a file could not be
// written.
std::vector<CorpusFile> WriteTaggedCorpus(const std::string& root, const std::vector<std::string>& streams,
                                          int count, int filesPerFolder);

// The same with cover art as taggers write it: ID3v2.3 and v2.4 tags with a front cover of 100 KB
// to 1 MB, some with several pictures, some with the picture before the texts, with padding; in
// folders "album<k>".
std::vector<CorpusFile> WriteCoverCorpus(const std::string& root, const std::vector<std::string>& streams,
                                         int count, int filesPerFolder);
int CoverKindCount();

// The number of tag kinds and a short name of each ("v2.3 UTF-16LE + v1", ...).
int TagKindCount();
std::string TagKindName(int kind);

// A fresh folder under the temporary folder; empty on failure.
std::string MakeTempRoot(const char* name);

// Takes "--files=N" (or another option of that form) out of the arguments (the rest go to Google
// Benchmark).
int TakeFilesOption(int& argc, char** argv, int fallback, const char* option = "--files=");

// Google Benchmark flags of these programs unless the command line gives others: every benchmark
// run `runs` times, the runs of all benchmarks interleaved, so that a machine busy for a while
// slows each of them alike and their ratios hold. Returns the arguments to hand on.
std::vector<char*> WithRunFlags(int& argc, char** argv, int runs);

// Keeps the wall time and the CPU time (of every thread of the process) of one iteration of each
// benchmark, run by run, and gives their medians; shows the medians and their spread only.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double wall = 0;  // seconds an iteration, median of the runs
    double cpu = 0;   // CPU seconds an iteration, median of the runs
    size_t runs = 0;
  };
  Times Of(const std::string& name) const;
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  std::map<std::string, std::vector<double>> wall_, cpu_;
};

}  // namespace bench
