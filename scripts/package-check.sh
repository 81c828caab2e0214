#!/usr/bin/env bash
# Builds the Debian package and proves it: a Release build, cpack, lintian, the freedesktop
# validators on the packaged files, then an install with apt into a clean Debian 12 root and a
# short start of the utility there. Too slow for every test run; run it before a release.
#
# The build is the CMake preset package. KOV_PACKAGE_BUILD names another build folder than its
# build/package, KOV_BUILD_JOBS the build's parallel jobs (2). The Debian 12 root is made once
# with debootstrap, kept in the build folder as bookworm-root and reused; every check installs
# into a fresh copy of it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh lintian debootstrap dpkg-dev

build=${KOV_PACKAGE_BUILD:-build/package}
jobs=${KOV_BUILD_JOBS:-2}
step() { printf '\n== %s\n' "$*"; }

step "Release build"
# Debian's own compiler and linker flags, with every hardening option.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
cmake --preset package -B "$build" >/dev/null
cmake --build "$build" --parallel "$jobs"

step "cpack"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Package Version Section Depends Recommends
dpkg-deb --contents "$deb" | awk '{print $1, $6}'

step "lintian"
lintian --info --display-info --fail-on error "$deb"
echo "lintian: no errors"

step "desktop-file-validate and appstreamcli validate"
unpacked=$(mktemp -d)
chroot_copy=""
cleanup() {
  rm -rf "$unpacked"
  if [[ -n "$chroot_copy" ]]; then
    for mounted in "$chroot_copy/dev/pts" "$chroot_copy/proc"; do
      if mountpoint -q "$mounted"; then umount "$mounted"; fi
    done
    rm -rf "$chroot_copy"
  fi
}
trap cleanup EXIT
dpkg-deb --extract "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$unpacked"/usr/share/metainfo/*.metainfo.xml

step "Debian 12 root"
# The mirror this machine's apt uses.
mirror=$(grep -rhoE '(^URIs:|^deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list \
  /etc/apt/sources.list.d/ 2>/dev/null | grep -oE 'https?://[^ ]+' | head -n1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
root="$build/bookworm-root"
if [[ ! -d "$root" ]]; then
  echo "debootstrap from $mirror"
  rm -rf "$root.partial"
  start=$SECONDS
  debootstrap --variant=minbase bookworm "$root.partial" "$mirror" >"$build/debootstrap.log"
  mv "$root.partial" "$root"
  echo "made $root in $((SECONDS - start)) s"
else
  echo "reusing $root"
fi
chroot_copy=$(mktemp -d "$build/bookworm-check.XXXXXX")
cp -a "$root/." "$chroot_copy/"
cp /etc/resolv.conf "$chroot_copy/etc/resolv.conf"
mount -t proc proc "$chroot_copy/proc"
mount --bind /dev/pts "$chroot_copy/dev/pts"
# Packages in a root without an init system start no services.
printf '#!/bin/sh\nexit 101\n' >"$chroot_copy/usr/sbin/policy-rc.d"
chmod +x "$chroot_copy/usr/sbin/policy-rc.d"

step "apt-get install in the Debian 12 root"
cp "$deb" "$chroot_copy/tmp/"
in_root() { chroot "$chroot_copy" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
start=$SECONDS
in_root apt-get update -qq
# Only what the package depends on: the program must start without its recommendations.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" >"$build/chroot-install.log"
echo "installed in $((SECONDS - start)) s;" \
  "$(in_root dpkg-query -W -f='${Status}\n' | grep -c 'install ok installed') packages in the root"
in_root dpkg-query -W -f='${Package} ${Version}\n' kovsl47 libqt6core6 libqt6gui6 libqt6widgets6 \
  libqt6dbus6 libqt6network6 libqt6svg6
in_root test -x /usr/bin/KOVSL47
in_root test -f /usr/share/applications/org.example.kovsl47.desktop
in_root test -f /usr/share/bash-completion/completions/kovsl47-cli
in_root test -f /usr/share/man/man1/kovsl47-cli.1.gz

step "the command line in the Debian 12 root, without a display"
in_root kovsl47-cli --help >"$build/chroot-cli.log"
grep -q '^  doctor ' "$build/chroot-cli.log" || { cat "$build/chroot-cli.log"; exit 1; }
echo "kovsl47-cli --help lists $(grep -c '^  [a-z]' "$build/chroot-cli.log") commands"

step "start in the Debian 12 root"
output="$build/chroot-start.log"
in_root mkdir -m 700 -p /run/user/0
chroot "$chroot_copy" env -i PATH=/usr/bin:/bin HOME=/root XDG_RUNTIME_DIR=/run/user/0 \
  QT_QPA_PLATFORM=offscreen timeout 30 KOVSL47 >"$output" 2>&1 &
watcher=$!
sleep 5
program=$(ps --ppid "$watcher" -o pid=,comm= | awk '$2 == "KOVSL47" {print $1}')
if [[ -z "$program" ]]; then
  wait "$watcher" || true
  echo "KOVSL47 ended within 5 s; it printed:"
  cat "$output"
  exit 1
fi
echo "KOVSL47 (pid $program) still running after 5 s, using $(ps -o rss= -p "$program") KiB"
kill -TERM "$watcher"
wait "$watcher" || true
echo "it printed $(wc -l <"$output") line(s):"
cat "$output"
if grep -qiE 'error|fail|cannot|could not|undefined symbol|abort|segmentation|not found' "$output"; then
  echo "the output above holds an alarm"
  exit 1
fi

step "package check passed: $deb"
