#!/usr/bin/env bash
# Installs the build tree into an empty folder as a package would (prefix /usr) and checks that
# every file lands where the desktop looks for it, that nothing else is installed, and that the
# desktop entry and the metainfo pass the freedesktop validators.
# Arguments: the build folder, the application id, the project version, and the cmake to use.
set -euo pipefail
build=$1 id=$2 version=$3 cmake=${4:-cmake}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >/dev/null

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

sizes=(16 24 32 48 64 128 256)
expected=(
  usr/bin/KOVSL47
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/KOVSL47.1.gz
)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done

installed=$(cd "$root" && find . -type f -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ "$installed" != "$wanted" ]]; then
  fail "installed files differ from the expected ones (< expected, > installed):"
  diff <(echo "$wanted") <(echo "$installed") || true
fi

[[ -x "$root/usr/bin/KOVSL47" ]] || fail "usr/bin/KOVSL47 is not executable"

# A PNG's width and height are the big-endian words at bytes 16 and 20 of its header.
png_dimension() {
  local bytes
  bytes=$(od -An -tu1 -j"$2" -N4 "$1" | tr -s ' ')
  read -r b0 b1 b2 b3 <<<"$bytes"
  echo $(((b0 << 24) | (b1 << 16) | (b2 << 8) | b3))
}
for size in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ -f "$png" ]] || continue
  width=$(png_dimension "$png" 16)
  height=$(png_dimension "$png" 20)
  [[ "$width" == "$size" && "$height" == "$size" ]] ||
    fail "$id.png in ${size}x${size} is ${width}x${height}"
done

gzip -t "$root/usr/share/man/man1/KOVSL47.1.gz" 2>/dev/null || fail "the manual page is no gzip file"

desktop="$root/usr/share/applications/$id.desktop"
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
if [[ -f "$desktop" ]]; then
  grep -qx 'Exec=KOVSL47' "$desktop" || fail "the desktop entry does not start KOVSL47"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
fi
if [[ -f "$metainfo" ]]; then
  grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo is not for $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
  grep -q "<release version=\"$version\"" "$metainfo" ||
    fail "the metainfo has no release entry for version $version"
  appstreamcli validate --no-net --pedantic "$metainfo" ||
    fail "appstreamcli rejects the metainfo"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed as expected: ${#expected[@]} files"
