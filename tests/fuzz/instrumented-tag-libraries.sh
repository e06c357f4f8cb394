#!/usr/bin/env bash
# Builds Debian's id3lib and TagLib, the versions installed here, from their Debian sources with
# AddressSanitizer and libFuzzer's coverage, and then a fuzz build of Musdex that uses them, so that
# the tag fuzz target sees inside both libraries.
#
# Usage: tests/fuzz/instrumented-tag-libraries.sh [build folder, default build-fuzz-libs]
#   <build>/instrumented/src   the Debian sources (apt-get source, Debian's patches applied)
#   <build>/instrumented/lib   libid3-3.8.so.3 and libtag.so, instrumented
#   <build>/bin/fuzz_readtags  the tag fuzz target, loading those two
# The package lists apt needs for the sources are kept in <build>/instrumented/apt; nothing of the
# system's apt configuration changes. DEBIAN_MIRROR names another mirror.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-build-fuzz-libs}")
root=$build/instrumented
jobs=${JOBS:-4}
mkdir -p "$root/apt/lists/partial" "$root/apt/cache/archives/partial" "$root/src" "$root/lib"

# --- sources --------------------------------------------------------------------------------
. /etc/os-release
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat >"$root/apt/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror $VERSION_CODENAME main
deb-src [signed-by=$keyring] $mirror $VERSION_CODENAME-updates main
deb-src [signed-by=$keyring] ${mirror%/debian}/debian-security $VERSION_CODENAME-security main
EOF
apt=(apt-get -q -o "Dir::Etc::SourceList=$root/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$root/apt/lists" -o "Dir::Cache=$root/apt/cache" -o Debug::NoLocking=1)

# source package, binary package whose installed version is built
packages=("id3lib3.8.3 libid3-3.8.3-dev" "taglib libtag1-dev")
updated=0
cd "$root/src"
for entry in "${packages[@]}"; do
  read -r source binary <<<"$entry"
  version=$(dpkg-query -W -f='${source:Version}' "$binary")
  if [ ! -f "$source/.version" ] || [ "$(cat "$source/.version")" != "$version" ]; then
    [ $updated = 1 ] || { "${apt[@]}" update; updated=1; }
    rm -rf "$source"
    "${apt[@]}" source --download-only "$source=$version"
    dpkg-source -x "${source}_${version#*:}.dsc" "$source"
    echo "$version" >"$source/.version"
  fi
done

# --- instrumented builds ----------------------------------------------------------------------
export CC=clang CXX=clang++
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=address -fsanitize=fuzzer-no-link"

if [ ! -e "$root/lib/libid3-3.8.so.3" ]; then
  (
    cd "$root/src/id3lib3.8.3"
    # As Debian's own build does: its patches change the autotools input.
    libtoolize -fc >/dev/null
    aclocal
    autoconf
    automake --add-missing --copy 2>/dev/null
    # The code predates C++11; the sanitizer flags go with the compiler so that libtool keeps them.
    ./configure -q --prefix="$root" --libdir="$root/lib" --disable-static \
      CC="clang $flags" CXX="clang++ -std=gnu++98 $flags" CFLAGS="" CXXFLAGS="-Wno-everything"
    make -s -j"$jobs"
    make -s install
  )
fi

# As Debian builds it: without its debug messages.
if [ ! -e "$root/lib/libtag.so" ]; then
  cmake -S "$root/src/taglib" -B "$root/src/taglib/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags -DNDEBUG" -DCMAKE_CXX_FLAGS="$flags -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$root" \
    -DCMAKE_INSTALL_LIBDIR=lib -DLIB_INSTALL_DIR="$root/lib" -DBUILD_SHARED_LIBS=ON -DWITH_ASF=ON \
    -DWITH_MP4=ON -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF -DBUILD_BINDINGS=OFF >/dev/null
  cmake --build "$root/src/taglib/build" -j"$jobs"
  cmake --install "$root/src/taglib/build" >/dev/null
fi

# --- the fuzz build ---------------------------------------------------------------------------
# TagLib through its pkg-config file; id3lib, loaded by name at run time, through the run path.
PKG_CONFIG_PATH="$root/lib/pkgconfig" cmake -S "$here" -B "$build" -G Ninja -DMUSDEX_FUZZ=ON \
  -DMUSDEX_SANITIZE=ON -DMUSDEX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_BUILD_RPATH="$root/lib" >/dev/null
cmake --build "$build" --target fuzz_readtags -j"$jobs"

# Both libraries that the target loads have to be the instrumented ones.
seed=$here/tests/fuzz/corpus/fuzz_readtags/id3v2-latin1.mp3
loaded=$(LD_DEBUG=libs "$build/bin/fuzz_readtags" "$seed" 2>&1 | grep -o 'calling init: .*' | sort -u)
for lib in libid3 libtag; do
  if ! grep -q "calling init: $root/lib/$lib" <<<"$loaded"; then
    echo "fuzz_readtags does not load the instrumented $lib:" >&2
    echo "$loaded" >&2
    exit 1
  fi
done
echo "Built $build/bin/fuzz_readtags on the instrumented id3lib and TagLib in $root/lib"
