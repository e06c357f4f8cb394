#!/bin/sh
# Configures and builds every fuzz target with clang and libFuzzer, as the README's fuzz build does:
#   tests/fuzz/build-fuzz-targets.sh <builddir>
# The build type carries optimisation and debug information, so coverage reports name lines.
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <builddir>" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$1

for tool in clang clang++ cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$0: $tool is needed and not installed" >&2
    exit 1
  fi
done

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

# shellcheck disable=SC2086 # the launcher options are words of their own
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMUSDEX_FUZZ=ON -DMUSDEX_SANITIZE=ON -DMUSDEX_BENCH=OFF $launcher
cmake --build "$build_dir" --target fuzzers ${MUSDEX_JOBS:+-j "$MUSDEX_JOBS"}
