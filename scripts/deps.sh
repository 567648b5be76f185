#!/usr/bin/env bash
# Installs the Debian packages that Tarvio needs, skipping those already installed.
# Usage: deps.sh run|test
set -euo pipefail

# Debian 12's libheif1 (under libheif-dev) decodes HEVC with libde265 and AV1 with dav1d, and
# encodes them with x265 and libaom, all linked in; libjxl-dev brings libjxl and its thread pool.
# OpenCV comes as the three modules Tarvio uses; libopencv-dev would pull in every other module.
runtime=(build-essential cmake pkg-config qt6-base-dev libopencv-core-dev libopencv-imgproc-dev
    libopencv-imgcodecs-dev libqt6svg6 qt6-image-formats-plugins
    fonts-liberation2 zlib1g-dev libheif-dev libjxl-dev libtiff-dev libstb-dev libexiv2-dev
    liblcms2-dev libdeflate-dev)
# clang, its sanitizer and libFuzzer runtimes and llvm's symbolizer build and run the second,
# sanitized test build. heif-enc, heif-convert, avifenc, avifdec, cjxl and djxl make and check the
# HEIC, AVIF and JPEG XL test files. ImageMagick decodes pictures independently for the readers'
# tests, beside the sample files of another library's tests. OpenCV's camera module (which brings
# Qt 5, FFmpeg and GStreamer with it) is the reference for our lens tables.
testing=(libopencv-calib3d-dev libgtest-dev xvfb libxcb1-dev xdotool xclip openbox libpng-dev pngcheck desktop-file-utils appstream
    clang libclang-rt-14-dev llvm
    libheif-examples libavif-bin libjxl-tools imagemagick libsdl2-image-tests
    libimage-exiftool-perl colord-data)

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
# Through env, since sudo drops the caller's environment: no package may stop to ask a question.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
