#!/usr/bin/env bash
# Draws the program's icon (a waveform on a violet rounded square) and writes every icon file
# from one 1024 x 1024 master: icons/ (bundle icons) and web/public/ (favicon.svg is drawn by
# hand to the same measures; icon.ico is its 16 x 16 image). The outputs are committed; run this
# again only when the picture changes. Needs ImageMagick and node.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No time stamps or other chunks that differ between runs.
png_opts=(-strip -define png:exclude-chunks=date,time -define png:color-type=6 -depth 8)

# The master, on the same 1024 grid as web/public/favicon.svg (viewBox 0 0 1024 1024).
convert -size 1024x1024 -define gradient:direction=SouthEast gradient:'#8B6CFF-#3F2FD0' "$work/fill.png"
convert -size 1024x1024 xc:none -fill white -draw "roundrectangle 0,0 1023,1023 230,230" "$work/mask.png"
convert "$work/fill.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
  -fill white \
  -draw "roundrectangle 160,392 256,632 48,48" \
  -draw "roundrectangle 312,292 408,732 48,48" \
  -draw "roundrectangle 464,212 560,812 48,48" \
  -draw "roundrectangle 616,292 712,732 48,48" \
  -draw "roundrectangle 768,392 864,632 48,48" \
  "${png_opts[@]}" "$work/master.png"

size() { convert "$work/master.png" -filter Lanczos -resize "$1x$1" "${png_opts[@]}" "$2"; }
for s in 16 24 32 48 64 128 256 512 1024; do size "$s" "$work/$s.png"; done

cp "$work/32.png" "$root/icons/32x32.png"
cp "$work/128.png" "$root/icons/128x128.png"
cp "$work/256.png" "$root/icons/128x128@2x.png"
cp "$work/512.png" "$root/icons/icon.png"
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" "$root/icons/icon.ico"
convert "$work/16.png" "$root/web/public/icon.ico"

# icon.icns: the "icns" header, then one PNG chunk per size (type, length with its 8-byte head, data).
node - "$work" "$root/icons/icon.icns" <<'JS'
const fs = require('node:fs');
const [work, out] = process.argv.slice(2);
const chunks = [['icp4', 16], ['icp5', 32], ['icp6', 64], ['ic07', 128], ['ic08', 256], ['ic09', 512],
  ['ic10', 1024], ['ic11', 32], ['ic12', 64], ['ic13', 256], ['ic14', 512]].map(([type, size]) => {
  const png = fs.readFileSync(`${work}/${size}.png`);
  const head = Buffer.alloc(8);
  head.write(type, 0, 'latin1');
  head.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([head, png]);
});
const head = Buffer.alloc(8);
head.write('icns', 0, 'latin1');
head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
fs.writeFileSync(out, Buffer.concat([head, ...chunks]));
JS
