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
  usr/bin/kovsl47-cli
  usr/share/bash-completion/completions/kovsl47-cli
  usr/share/man/man1/kovsl47-cli.1.gz
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/man/man1/KOVSL47.1.gz
  # The exporter's system service.
  usr/lib/systemd/system/kovsl47-exporter.service
  usr/lib/systemd/system/kovsl47-tty@.service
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
[[ -x "$root/usr/bin/kovsl47-cli" ]] || fail "usr/bin/kovsl47-cli is not executable"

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

for page in KOVSL47 kovsl47-cli; do
  gzip -t "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null || fail "the manual page $page is no gzip file"
done
# The manual page of the command line is well-formed roff that names every command.
if man_warnings=$(zcat "$root/usr/share/man/man1/kovsl47-cli.1.gz" |
  LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) && [[ -z "$man_warnings" ]]; then
  :
else
  fail "groff warns about kovsl47-cli.1: $man_warnings"
fi
for command in $("$root/usr/bin/kovsl47-cli" __complete | grep -v '^--'); do
  # A hyphen in roff is written \- there.
  zgrep -q -e "^\.B $command\$" -e "^\.B ${command//-/\\\\-}\$" \
    "$root/usr/share/man/man1/kovsl47-cli.1.gz" ||
    fail "the manual page does not describe the command $command"
done

# The completion as bash-completion loads it: commands, a command's options and keys.
completion() {
  PATH="$root/usr/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    _kovsl47_cli kovsl47-cli "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' completion "$root/usr/share/bash-completion/completions/kovsl47-cli" "$@"
}
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  [[ "$(completion kovsl47-cli s | sort | tr '\n' ' ')" == "set show " ]] ||
    fail "the completion of 's' is not set and show: $(completion kovsl47-cli s)"
  offered=$(completion kovsl47-cli set 127.0.0.2 ti)
  grep -qx 'timer=' <<<"$offered" || fail "the completion of 'set ADAPTER ti' is not timer=: $offered"
  offered=$(completion kovsl47-cli list --j)
  grep -qx -- '--jobs' <<<"$offered" || fail "the completion of 'list --j' lacks --jobs: $offered"
else
  fail "bash-completion is not installed (scripts/install-dependencies.sh installs it)"
fi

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
