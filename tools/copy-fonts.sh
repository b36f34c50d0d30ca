#!/usr/bin/env bash
# Copies the four font files the pages use, and their licence (SIL Open Font License 1.1), from
# the npm packages into web/public/fonts/. The outputs are committed; run this again after the
# font packages change. Needs `npm ci` in web/ first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fonts="$root/web/node_modules/@expo-google-fonts"
out="$root/web/public/fonts"
mkdir -p "$out"
cp "$fonts/dm-sans/400Regular/DMSans_400Regular.ttf" "$out/DMSans-Regular.ttf"
cp "$fonts/dm-sans/600SemiBold/DMSans_600SemiBold.ttf" "$out/DMSans-SemiBold.ttf"
cp "$fonts/dm-sans/700Bold/DMSans_700Bold.ttf" "$out/DMSans-Bold.ttf"
cp "$fonts/playfair-display/400Regular_Italic/PlayfairDisplay_400Regular_Italic.ttf" "$out/PlayfairDisplay-Italic.ttf"
cp "$fonts/dm-sans/LICENSE_FONT" "$out/DMSans-OFL.txt"
cp "$fonts/playfair-display/LICENSE_FONT" "$out/PlayfairDisplay-OFL.txt"
