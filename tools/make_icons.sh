#!/bin/sh
# Makes the program's PNG icons from resources/icon/dovrane-kiv.svg, one per
# size the desktop's hicolor theme and the window use. Needs rsvg-convert
# (Debian's librsvg2-bin). Run from anywhere; the PNGs are committed.
set -eu
dir=$(cd "$(dirname "$0")/../resources/icon" && pwd)
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    "$dir/dovrane-kiv.svg" --output "$dir/dovrane-kiv-$size.png"
done
