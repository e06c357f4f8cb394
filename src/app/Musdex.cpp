// The program's entry.
#include <cstring>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/Main.h"

int main(int argc, char** argv) {
  // Qt would abort with a core and advise a reinstall; one line says what is wrong instead.
  const displaycheck::Start start = displaycheck::CheckBeforeStart(argc, argv);
  if (!start.Problem.empty()) {
    displaycheck::Tell(start.Problem);
    return 1;
  }
  // Qt is handed the one platform the check chose, so that it tries none the check found
  // unusable (each would print lines of its own). As an argument, so that programs the player
  // starts do not inherit the choice; Qt takes it out of the arguments again, and the last
  // -platform counts, so the person's own go.
  static char name[] = "musdex", option[] = "-platform";
  std::vector<char*> args{argc > 0 ? argv[0] : name};
  std::string platform = start.Platform;
  if (!platform.empty()) args.insert(args.end(), {option, platform.data()});
  for (int i = 1; i < argc; ++i) {
    const bool named = std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
    if (named && !platform.empty() && i + 1 < argc) {
      ++i;
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return WinMain(count, args.data());
}
