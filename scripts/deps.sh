#!/usr/bin/env bash
# Installs the Debian packages that Tarvio needs, skipping those already installed. apt's and
# dpkg's own output goes to a log; the terminal gets one line per step, and the log's end when a
# step fails.
# Usage: deps.sh run|test|package
set -euo pipefail

# Debian 12's libheif1 (under libheif-dev) decodes HEVC with libde265 and AV1 with dav1d, and
# encodes them with x265 and libaom, all linked in; libjxl-dev brings libjxl and its thread pool.
# TurboJPEG encodes JPEG; libavif (with dav1d) decodes AVIF. libjpeg decodes CMYK JPEGs, whose
# inks go through their profile, or Ghostscript's standard CMYK profile (libgs-common) when they
# carry none. OpenCV comes as the three modules Tarvio uses; libopencv-dev would pull in every
# other module.
runtime=(build-essential cmake pkg-config qt6-base-dev libopencv-core-dev libopencv-imgproc-dev
    libopencv-imgcodecs-dev libqt6svg6 qt6-image-formats-plugins
    fonts-liberation2 zlib1g-dev libheif-dev libjxl-dev libtiff-dev libstb-dev libexiv2-dev
    liblcms2-dev libdeflate-dev libjpeg62-turbo-dev libgs-common libturbojpeg0-dev libavif-dev)
# clang, its sanitizer and libFuzzer runtimes and llvm's symbolizer build and run the second,
# sanitized test build. heif-enc, heif-convert, avifenc, avifdec, cjxl and djxl make and check the
# HEIC, AVIF and JPEG XL test files. ImageMagick decodes pictures independently for the readers'
# tests, beside the sample files of another library's tests. OpenCV's camera module (which brings
# Qt 5, FFmpeg and GStreamer with it) is the reference for our lens tables; jpegtran (libjpeg-turbo-progs)
# is the one for the JPEG turned without re-encoding.
testing=(libopencv-calib3d-dev libjpeg-turbo-progs libgtest-dev xvfb libxcb1-dev xdotool xclip openbox libpng-dev pngcheck desktop-file-utils appstream
    clang libclang-rt-14-dev llvm
    libheif-examples libavif-bin libjxl-tools imagemagick libsdl2-image-tests
    libimage-exiftool-perl colord-data)
# pdfimages checks the pages that Print writes to a PDF file.
testing+=(poppler-utils)

# Qt's Wayland platform plugin, so that the editor runs natively in a Wayland session.
runtime+=(qt6-wayland)
# weston's headless backend runs the Wayland smoke test; lintian checks the Debian package.
testing+=(weston lintian)
# Making the Debian package (dpkg-shlibdeps), and trying it in a fresh Debian 12 tree on a
# private X server.
packaging=(dpkg-dev debootstrap xvfb imagemagick)

mode=${1:-run}
packages=("${runtime[@]}")
case $mode in
run) ;;
test) packages+=("${testing[@]}") ;;
package) packages+=("${packaging[@]}") ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        cat >&2 <<EOF
Tarvio needs these Debian packages, which are not installed yet:

    ${missing[*]}

Installing them needs root, and this system has no sudo. Install them as root (su asks for
root's password), then run this command again:

    su -c 'apt-get update && apt-get install --no-install-recommends ${missing[*]}'
EOF
        exit 1
    fi
    sudo=(sudo)
fi

root=$(cd "$(dirname "$0")/.." && pwd)
log=${TARVIO_DEPS_LOG:-$root/build-deps.log}
: >"$log"
echo "Tarvio needs ${#missing[@]} Debian packages that are not installed: ${missing[*]}"
echo "apt's output goes to $log"
if [ ${#sudo[@]} -gt 0 ]; then
    # Asked here, on a line of its own, rather than lost in the middle of a step.
    sudo -v -p "Your password, to install them with sudo: "
fi

# Runs one step with its output in the log; on failure prints the log's end and stops.
step() {
    local what=$1
    shift
    printf '%s ... ' "$what"
    local start=$SECONDS
    echo "== $what: $*" >>"$log"
    if "$@" >>"$log" 2>&1 </dev/null; then
        echo "done ($((SECONDS - start)) s)"
    else
        local code=$?
        echo "failed"
        echo "The last lines of $log:" >&2
        tail -n 25 "$log" >&2
        exit "$code"
    fi
}

# Through env, since sudo drops the caller's environment: no package may stop to ask a question.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get)
step "Updating the package lists" "${apt[@]}" update
# Answering no tells how many packages the missing ones bring along, and their sizes.
plan=$("${apt[@]}" install --assume-no --no-install-recommends "${missing[@]}" 2>&1 || true)
echo "$plan" >>"$log"
count=$(sed -n 's/.* \([0-9][0-9]*\) newly installed.*/\1/p' <<<"$plan")
download=$(sed -n 's/^Need to get \([^ ]* [kMG]*B\).*/\1/p' <<<"$plan")
disk=$(sed -n 's/^After this operation, \([^ ]* [kMG]*B\).*/\1/p' <<<"$plan")
step "Installing ${count:-the} packages: those ${#missing[@]} and what they need (${download:-?} to download, ${disk:-?} on disk)" \
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
