#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages.
# Idempotent: does nothing when everything is already there.
#   bash scripts/setup.sh [--clang]
# --clang adds the second compiler, for builds made with build.sh --clang.
set -euo pipefail

# JUCE's package depends on curl's GnuTLS development files; the flavours
# exclude one another, so one already installed is kept rather than replaced.
curl_dev=libcurl4-gnutls-dev
for flavour in libcurl4-openssl-dev libcurl4-nss-dev; do
    if dpkg-query -W -f='${Status}' "$flavour" 2>/dev/null | grep -q "install ok installed"; then
        curl_dev="$flavour"
    fi
done

packages=(
    juce-modules-source cmake ninja-build pkg-config g++ git
    googletest libgtest-dev libbenchmark-dev libebur128-dev
    libflac-dev libvorbis-dev libogg-dev "$curl_dev"
    libasound2-dev libfreetype6-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    xvfb xauth x11-utils libharfbuzz-dev ccache
)
if [ "${1:-}" = "--clang" ]; then
    packages+=(clang)
fi
# The typefaces come from npm; a Node.js installed by other means is kept.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The typefaces, pinned by resources/fonts/package-lock.json.
fonts_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/resources/fonts"
if ! cmp -s "$fonts_dir/package-lock.json" "$fonts_dir/node_modules/.installed-lock.json" 2>/dev/null; then
    echo "setup: installing the typefaces"
    npm ci --prefix "$fonts_dir" --no-audit --no-fund --ignore-scripts --loglevel=error
    cp "$fonts_dir/package-lock.json" "$fonts_dir/node_modules/.installed-lock.json"
fi
