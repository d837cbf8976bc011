#!/usr/bin/env bash
# Renders the page's two pictures from their SVG sources. Run by hand after changing an SVG and
# commit the WebP files: the build only embeds them. Needs rsvg-convert (librsvg2-bin) and cwebp (webp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() {
  local name=$1 width=$2 height=$3
  rsvg-convert -w "$width" -h "$height" "$here/$name.svg" -o "$tmp/$name.png"
  cwebp -quiet -q 88 -m 6 "$tmp/$name.png" -o "$here/$name.webp"
  echo "$name.webp: ${width}x${height}, $(stat -c %s "$here/$name.webp") bytes"
}

render embra-hero 1600 900
render embra-depot 960 540
