// The README's "Source layout" holds: it names every folder under src/, and no source file
// includes a folder its lines do not put below the file's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Returns the text from the newline before "## title" up to the next "\n## ", or to the end, and
// an empty string when the heading is absent. For example, "x\n## A\nb\n## C" with title A gives
// "\n## A\nb".
std::string Section(const std::string& readme, const std::string& title) {
  const size_t start = readme.find("\n## " + title + "\n");
  if (start == std::string::npos) return {};
  const size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Keeps the empty pieces: "a<-<-b" split by "<-" gives {"a", "", "b"}, text without the separator
// gives one piece, and empty text gives {""}.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

std::string Trim(const std::string& s) {
  // Only spaces are trimmed, not tabs. An all-space string gives an empty result.
  const size_t a = s.find_first_not_of(' ');
  const size_t b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// What each folder may use, from lines such as "a, b <- c <- d": every folder on a line may use
// those before it, and what they may use.
std::map<std::string, std::set<std::string>> MayUse(const std::string& section) {
  std::map<std::string, std::set<std::string>> direct;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    // Only lines indented by four spaces and holding "<-" are rules. Anything from the first "("
    // on is dropped.
    if (line.rfind("    ", 0) != 0 || line.find("<-") == std::string::npos) continue;
    line = line.substr(0, line.find('('));  // a remark
    std::set<std::string> before;
    // Steps are read left to right, and each name gets every name from the earlier steps. For "a,
    // b <- c <- d", c gets {a, b} and d gets {a, b, c}.
    for (const std::string& step : Split(line, "<-")) {
      std::set<std::string> here;
      for (const std::string& name : Split(step, ",")) here.insert(Trim(name));
      for (const std::string& name : here) direct[name].insert(before.begin(), before.end());
      before.insert(here.begin(), here.end());
    }
  }
  std::map<std::string, std::set<std::string>> all = direct;
  // Repeats until no set grows, giving the transitive closure. all[used] adds an empty set for a
  // name that uses nothing, which std::map allows without invalidating the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [name, uses] : all) {
      // The set is copied because uses grows inside the loop.
      const std::set<std::string> now = uses;
      for (const std::string& used : now)
        for (const std::string& further : all[used]) grew |= uses.insert(further).second;
    }
  }
  return all;
}

}  // namespace

TEST(SourceLayout, TheReadmeNamesEveryFolderAndTheIncludesKeepItsOrder) {
  std::ifstream in(testenv::SourceDir() + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string section = Section(readme.str(), "Source layout");
  ASSERT_FALSE(section.empty());

  std::set<std::string> folders, named;
  for (const auto& entry : fs::directory_iterator(testenv::SourceDir() + "/src"))
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  const std::regex bullet(R"(\n- `([a-z]+)/`)");
  for (std::sregex_iterator it(section.begin(), section.end(), bullet), end; it != end; ++it)
    named.insert((*it)[1]);
  EXPECT_EQ(named, folders);

  const auto mayUse = MayUse(section);
  for (const std::string& folder : folders) {
    ASSERT_TRUE(mayUse.count(folder)) << folder << " stands on no line";
    // A folder would use itself if a line puts it after itself, as in "a <- b <- a".
    EXPECT_FALSE(mayUse.at(folder).count(folder)) << folder << " would depend on itself";
  }
  // The regex captures the first path part of a quoted include. Includes in angle brackets are
  // ignored.
  const std::regex include(R"re(^\s*#\s*include\s+"([a-z]+)/)re");
  size_t includes = 0;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(testenv::SourceDir() + "/src/" + folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream file(entry.path());
      for (std::string line; std::getline(file, line);) {
        std::smatch m;
        // Includes of the file's own folder, or of a name that is not a folder under src/, are not
        // checked.
        if (!std::regex_search(line, m, include) || m[1] == folder || !folders.count(m[1])) continue;
        ++includes;
        EXPECT_TRUE(mayUse.at(folder).count(m[1])) << entry.path().string() << " includes " << m[1]
                                                   << "/, which the README does not put below " << folder;
      }
    }
  }
  // The walk saw the sources.
  EXPECT_GT(includes, 100u);
}
