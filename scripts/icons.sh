#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG into the hicolor tree beside it.
# The PNGs are kept in the repository, so only a change of the SVG needs this script.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-dependencies.sh librsvg2-bin

icons=src/resources/icons/hicolor
name=org.example.kovsl47
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "$icons/${size}x${size}/apps/$name.png" "$icons/scalable/apps/$name.svg"
  echo "$icons/${size}x${size}/apps/$name.png"
done
