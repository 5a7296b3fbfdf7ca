#!/usr/bin/env bash
# Renders the PNG sizes menus and panels use from melova.svg (needs librsvg2-bin).
# The PNGs are committed, so a build needs no renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" melova.svg -o "melova-$size.png"
done
