#!/usr/bin/env bash
# Renders the program's icon (packaging/icons/atspellar.svg) into the PNG
# sizes the install rules ship. The PNGs are committed, so the build needs no
# converter; rerun this after changing the drawing. Needs rsvg-convert
# (scripts/setup-deps.sh --icons installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

here=packaging/icons
"$(dirname "$0")/setup-deps.sh" --icons
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$here/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$here/atspellar.svg" -o "$here/${size}x${size}/atspellar.png"
done
echo "render-icons: $(ls "$here"/*/atspellar.png | wc -l) sizes written"
