#pragma once
// What the tag and scan benchmarks share: a corpus of tagged MPEG files as a ripper leaves them,
// the --files option, and a reporter that keeps each benchmark's files/s for the summary.
#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// ID3v2.3 with six text frames (ISO-8859-1 and UTF-16 in both byte orders, by file) and padding,
// about a second of 128 kbit/s MPEG 1 Layer III, and an ID3v1 tag.
std::string MakeTaggedMpeg(int i);

// Writes count files under root, filesPerFolder to a subfolder ("disc<k>"), or all in root when 0.
// Returns their paths; empty when a file could not be written.
std::vector<std::string> WriteTaggedCorpus(const std::string& root, int count, int filesPerFolder);

// A fresh folder under the temporary folder; empty on failure.
std::string MakeTempRoot(const char* name);

// Takes "--files=N" out of the arguments (the rest go to Google Benchmark).
int TakeFilesOption(int& argc, char** argv, int fallback);

// Keeps items_per_second of every benchmark (the median when repeated).
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  std::set<std::string> medians_;
};

}  // namespace bench
