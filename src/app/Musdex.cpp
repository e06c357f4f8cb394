// The program's entry.
#include "app/Main.h"

int main(int argc, char** argv) {
  return MusdexMain(argc, argv);
}
