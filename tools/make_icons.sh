#!/usr/bin/env bash
# Regenerates the logo and the icon set from icons/logo.svg (run by hand after
# editing the SVG; the results are committed). Needs librsvg2-bin, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 494 -h 497 icons/logo.svg -o app/public/favicon.png
for size in 16 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" --keep-aspect-ratio icons/logo.svg -o "$tmp/raw$size.png"
  convert "$tmp/raw$size.png" -background none -gravity center -extent "${size}x${size}" "PNG32:$tmp/$size.png"
done
cp "$tmp/32.png" icons/32x32.png
cp "$tmp/128.png" icons/128x128.png
cp "$tmp/256.png" icons/128x128@2x.png
convert icons/32x32.png -depth 8 rgba:icons/32x32.rgba
convert "$tmp/256.png" -define icon:auto-resize=256,128,64,48,32,16 icons/icon.ico

# Apple icon container: "icns", total length, then (type, length, PNG) entries.
python3 - "$tmp" icons/icon.icns <<'PY'
import struct, sys
tmp, out = sys.argv[1], sys.argv[2]
entries = b""
for kind, size in ((b"icp4", 16), (b"icp5", 32), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)):
    data = open(f"{tmp}/{size}.png", "rb").read()
    entries += kind + struct.pack(">I", 8 + len(data)) + data
open(out, "wb").write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)
PY
