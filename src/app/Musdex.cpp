// The program's entry.
#include <cstdio>

#include "app/DisplayCheck.h"
#include "app/Main.h"

int main(int argc, char** argv) {
  // Qt would abort with a core and advise a reinstall; one line says what is wrong instead.
  if (const std::string problem = displaycheck::CheckBeforeStart(argc, argv); !problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return WinMain(argc, argv);
}
