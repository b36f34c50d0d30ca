#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

# One list for the whole project; keep it sorted by purpose.
PACKAGES=(
  # native toolchain
  g++ cmake ninja-build pkg-config
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxext-dev libxi-dev libxtst-dev libxfixes-dev nlohmann-json3-dev libbrotli-dev libpng-dev
  libssl-dev libicu-dev libcurl4-openssl-dev libsecret-1-dev libayatana-appindicator3-dev
  portaudio19-dev libpulse-dev libasound2-plugins
  # the Windows build: the cross compiler and Wine to run its tests
  g++-mingw-w64-x86-64-posix wine wine64
  # the Windows build's Brotli decoder, from Debian's source package (apt-get source)
  dpkg-dev
  # native tests
  libgtest-dev libgmock-dev strace
  # benchmarks
  libbenchmark-dev libsimdjson-dev
  # pages (openssl: the certificate of the browser tests' TLS stand-in)
  nodejs npm chromium openssl
  # whole-program tests: display, input, pictures, a compositing manager, sound, documents
  xvfb xauth xdotool x11-utils imagemagick xcompmgr
  # text delivery to other applications: a window manager, a clipboard program, target applications
  openbox xclip zenity xterm lxterminal
  # a Wayland-only session (headless compositor)
  weston
  pulseaudio pulseaudio-utils espeak-ng sox poppler-utils
  # webview tests: the pages' sound cues (WAV through the sound server), a private session bus
  gstreamer1.0-plugins-good dbus-daemon
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  # nodejs and npm may come from elsewhere (a newer Node than Debian's); a working command is enough.
  case "$pkg" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=()
  [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's source indexes, for the Windows build's Brotli decoder (win/assets.cmake runs
# apt-get source brotli into its build folder). Added once, beside the binary sources.
if ! apt-cache showsrc brotli 2>/dev/null | grep -q '^Package: brotli'; then
  SUDO=()
  [[ $(id -u) -eq 0 ]] || SUDO=(sudo)
  sources=/etc/apt/sources.list.d/quillo-deb-src.sources
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "setup: adding Debian's source indexes ($sources)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm bookworm-updates' \
      'Components: main' 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | "${SUDO[@]}" tee "$sources" >/dev/null
  fi
  "${SUDO[@]}" apt-get update -qq
fi

# Page dependencies, exactly as locked.
here=$(cd "$(dirname "$0")/.." && pwd)
for pkgdir in "$here/web" "$here/tests/interop"; do
  [[ -f "$pkgdir/package-lock.json" ]] || continue
  stamp="$pkgdir/node_modules/.setup-stamp"
  if [[ ! -f "$stamp" || "$pkgdir/package-lock.json" -nt "$stamp" ]]; then
    (cd "$pkgdir" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
done

# The WebView2 SDK for the Windows build, from NuGet (says what is missing without the .NET SDK).
"$here/scripts/webview2-sdk.sh"
