// The program's entry.
#include <cstdio>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/Main.h"

int main(int argc, char** argv) {
  // Qt would abort with a core and advise a reinstall; one line says what is wrong instead.
  const displaycheck::Start start = displaycheck::CheckBeforeStart(argc, argv);
  if (!start.Problem.empty()) {
    std::fprintf(stderr, "%s\n", start.Problem.c_str());
    return 1;
  }
  // Where an X display is named, Qt is asked for X even in a Wayland session: window placement
  // needs it; where that X cannot be used, for Wayland. As an argument, so that programs the player
  // starts do not inherit the choice; Qt takes it out of the arguments again.
  std::vector<char*> args(argv, argv + argc);
  static char option[] = "-platform";
  std::string platform = start.Platform;
  if (!platform.empty()) args.insert(args.begin() + 1, {option, platform.data()});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return WinMain(count, args.data());
}
