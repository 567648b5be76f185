#!/usr/bin/env bash
# Installs the Debian packages that Tarvio needs, skipping those already installed.
# Usage: deps.sh run|test
set -euo pipefail

runtime=(build-essential cmake pkg-config qt6-base-dev libopencv-dev libqt6svg6 qt6-image-formats-plugins fonts-liberation2 zlib1g-dev libdeflate-dev)
# clang, its sanitizer and libFuzzer runtimes and llvm's symbolizer build and run the second,
# sanitized test build.
testing=(libgtest-dev xvfb libxcb1-dev xdotool openbox libpng-dev pngcheck desktop-file-utils appstream
    clang libclang-rt-14-dev llvm)

packages=("${runtime[@]}")
if [ "${1:-run}" = test ]; then
    packages+=("${testing[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
