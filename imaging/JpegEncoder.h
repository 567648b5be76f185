#pragma once

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

// JPEG through libjpeg-turbo's TurboJPEG, with the settings cv::imencode uses: the quality
// scaled into the standard tables, 4:2:0 chroma for colour, the accurate integer DCT, standard
// Huffman tables, a JFIF header. A large picture is cut into bands of whole MCU rows encoded at
// the same time and joined with restart markers: the decoded samples are exactly those of one
// encode, and the bytes depend on the picture's size, never on the number of threads.

// 8-bit, one or three channels (gray or blue-green-red), not empty: what EncodeJpeg takes.
bool CanEncodeJpeg(const cv::Mat& image);

// The quality cv::imencode(".jpg") takes from the option pair: a JPEG quality option's value
// clamped to 0..100, otherwise its default of 95.
int JpegQualityFor(int option, int value);

// The whole file. `progress`, when given, is told the fraction of bands done, from any thread;
// when it returns false the encoding stops and throws EncodeStopped (PngEncoder.h). Throws
// std::runtime_error when libjpeg-turbo fails, std::bad_alloc when memory runs out.
std::vector<uchar> EncodeJpeg(const cv::Mat& image, int quality,
                              const std::function<bool(double)>& progress = {});

// Rows per band for a picture of this size and kind, a multiple of the MCU height; the picture's
// height or more when it is encoded whole. Exposed for the tests.
int JpegBandRows(cv::Size size, int channels);
