#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Further packages may be named as arguments (the screenshots want a Japanese font; the package
# check wants lintian and debootstrap). With --cli first, only what building kovsl47-cli alone
# needs (the "cli" preset, scripts/install-cli.sh): no window toolkit, test or desktop tools.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

if [[ ${1-} == --cli ]]; then
  shift
  # Debian's Qt 6 headers come in one package, which brings the window libraries' packages
  # along; kovsl47-cli links none of them.
  packages=(
    "$@"
    cmake ninja-build g++ pkg-config
    qt6-base-dev
    # Columns are lined up by display width.
    libunistring-dev
    bash-completion
    # The exporter's HTTP server.
    libmicrohttpd-dev
  )
else
  packages=(
    "$@"
    cmake ninja-build g++ pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
    libgtest-dev libgmock-dev googletest
    locales iproute2 netcat-openbsd
    dbus dbus-daemon python3 python3-dbusmock
    xvfb at-spi2-core python3-pyatspi
    desktop-file-utils appstream
    # The command-line program's completion is tried in bash as installed.
    bash-completion groff-base
    # The command-line program lines its columns up by display width.
    libunistring-dev
    # The fuzz targets (scripts/fuzz.sh): clang and its libFuzzer and sanitizer runtimes.
    clang-14 libclang-rt-14-dev
    # The Ansible module's tests run it under ansible-playbook.
    ansible-core
    # systemd-analyze for the exporter's and the tty's units; promtool and a real Prometheus
    # server for the rules and the scrape (whose test reads the YAML files).
    systemd prometheus python3-yaml
    # The exporter's HTTP server (promtool, above, checks what it serves).
    libmicrohttpd-dev
  )
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if ((EUID != 0)); then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
