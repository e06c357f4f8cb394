// The program's entry.
#include <cstdio>
#include <string>
#include <vector>

#include "app/DisplayCheck.h"
#include "app/Main.h"

int main(int argc, char** argv) {
  // Qt would abort with a core and advise a reinstall; one line says what is wrong instead.
  if (const std::string problem = displaycheck::CheckBeforeStart(argc, argv); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  // Where an X display is named, Qt is asked for X even in a Wayland session: window placement
  // needs it. As an argument, so that programs the player starts do not inherit the choice; Qt
  // takes it out of the arguments again.
  std::vector<char*> args(argv, argv + argc);
  static char platform[] = "-platform", xcb[] = "xcb";
  if (displaycheck::PrefersX(displaycheck::Environment::Current(),
                             std::vector<std::string>(argv, argv + argc)))
    args.insert(args.begin() + 1, {platform, xcb});
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  return WinMain(count, args.data());
}
