#pragma once

#include <exception>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

// Tarvio's own PNG encoder for 8-bit gray and blue-green-red images. The rows are filtered as
// libpng filters them, then cut into bands that are deflated at the same time, one zlib stream
// in all, so a file comes out about as small as cv::imencode makes it, in a fraction of the time.

// How the rows are filtered and how hard zlib works. The defaults are what cv::imencode does
// for PNG when it is given no compression level.
struct PngOptions {
    int level = 1;         // zlib level, 0 to 9
    bool rle = true;       // zlib's run-length strategy instead of its default one
    bool adaptive = false; // libpng's per-row choice among the five filters, else Sub throughout
    // With `adaptive`: each row's filter is the one whose bytes a fast deflate makes smallest,
    // rather than libpng's guess by the sum of the bytes (rows of at least 1 KiB).
    bool trial = false;
};

// What cv::imencode(".png") makes of the option pair SaveImage passes it: a compression level
// is clamped to 0..9 and brings the default strategy and adaptive filters; anything else leaves
// the defaults. Level 9 tries the filters on each row (`trial`).
PngOptions PngOptionsFor(int option, int value);

// 8-bit, one or three channels, not empty: what EncodePng takes.
bool CanEncodePng(const cv::Mat& image);

// The whole file. The filtered rows are cut into `bands` bands of whole rows (at most one per
// row), or when it is 0 into bands of at most about 2 MiB, and at least 16 where each still
// gets 128 KiB (256 KiB at level 9, 1 MiB at the greedy levels 1 to 3); the bytes depend on the
// band count but not on the number of threads. What fails is thrown as it was, from whichever
// thread: std::bad_alloc (or cv::Exception with cv::Error::StsNoMem) when memory runs out,
// cv::Exception for an image it does not take.
// `progress`, when given, is told the fraction of bands done, from any thread; when it returns
// false the encoding stops and throws EncodeStopped.
struct EncodeStopped : std::exception {
    const char* what() const noexcept override { return "the encoding was stopped"; }
};
std::vector<uchar> EncodePng(const cv::Mat& image, const PngOptions& options, int bands = 0,
                             const std::function<bool(double)>& progress = {});
