#!/usr/bin/env bash
# The command line alone: kovsl47-cli loads no window library (neither as built here nor through
# the libraries it links), and a configuration with KOV_BUILD_WINDOWS=OFF looks up no Qt window
# module, builds no window target and installs only the command line's files.
# Arguments: the source folder, the kovsl47-cli built here, and the cmake to use.
set -uo pipefail
source=$1 cli=$2 cmake=${3:-cmake}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

window_libraries='libQt6(Widgets|Gui|Svg|OpenGL)|libX11|libxcb|libGL|libEGL|libOpenGL|libxkbcommon'
if ! loaded=$(ldd "$cli"); then
  fail "ldd cannot read $cli"
elif found=$(grep -E "$window_libraries" <<<"$loaded"); then
  fail "kovsl47-cli loads window libraries: $found"
fi

build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
if ! "$cmake" -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKOV_BUILD_TESTS=OFF -DKOV_BUILD_WINDOWS=OFF >"$build/configure.log" 2>&1; then
  fail "the configuration without the windows fails: $(tail -5 "$build/configure.log")"
else
  grep -qE '^Qt6(Widgets|Gui|Svg)_DIR' "$build/CMakeCache.txt" &&
    fail "the configuration without the windows looks up Qt's window modules"
  grep -q '^build src/kovsl47-cli:' "$build/build.ninja" ||
    fail "the configuration without the windows builds no kovsl47-cli"
  grep -qE '^build (src/KOVSL47|tools/kov-screenshots|benchmarks/startup_benchmark):' \
    "$build/build.ninja" && fail "the configuration without the windows builds window targets"
  # Where the installation puts things, and the manual pages it takes.
  installs=$(grep -ho '"[^"]*CMAKE_INSTALL_PREFIX}/[^"]*"\|[^"/]*\.1\.gz' "$build"/src/cmake_install.cmake)
  grep -q '/bin/kovsl47-cli"' <<<"$installs" || fail "kovsl47-cli is not installed"
  grep -qE '/bin/KOVSL47"|KOVSL47\.1\.gz|/share/(applications|metainfo|icons)' <<<"$installs" &&
    fail "the windows' files are installed without the windows"
fi

# The tests drive the windows: asking for them without the windows stops the configuration.
rm -rf "$build/tests-on" && mkdir "$build/tests-on"
if "$cmake" -S "$source" -B "$build/tests-on" -G Ninja -DKOV_BUILD_TESTS=ON \
  -DKOV_BUILD_WINDOWS=OFF >/dev/null 2>&1; then
  fail "the tests were configured without the windows they drive"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the command line alone is built and installed without any window library"
