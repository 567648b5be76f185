#pragma once

// A JPEG written again from its own coded blocks: quarter turns, flips and crops on the block
// grid move the DCT coefficients without decoding them, so nothing of the picture is lost. The
// picture an editor shows is kept as one such transform of the file it was opened from,
// whatever the steps that made it: the eight turns and flips form a group, and a crop after a
// turn is the turned crop of the turned picture.

#include "imaging/ImageWriter.h"

#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

// One of the eight turns and flips of a picture, as a matrix that takes a pixel's position,
// measured from the picture's centre, to its new one (y grows downwards).
struct JpegTurn {
    int xx = 1, xy = 0, yx = 0, yy = 1;

    static JpegTurn Clockwise() { return {0, -1, 1, 0}; }
    static JpegTurn CounterClockwise() { return {0, 1, -1, 0}; }
    static JpegTurn HalfTurn() { return {-1, 0, 0, -1}; }
    static JpegTurn Mirror() { return {-1, 0, 0, 1}; } // left and right swap
    static JpegTurn Flip() { return {1, 0, 0, -1}; }   // top and bottom swap
    // The turn that sets a picture stored with this EXIF orientation (1 to 8) upright; none for
    // any other value.
    static std::optional<JpegTurn> Upright(int orientation);

    // Rows become columns.
    bool Transposes() const { return xx == 0; }
    // This one, then `next`.
    JpegTurn Then(const JpegTurn& next) const;
    bool operator==(const JpegTurn&) const = default;
};

class LosslessJpeg {
public:
    // The picture of `file` as it opens: its blocks turned upright by `orientation` (EXIF's 1 to
    // 8). None for a file this does not transform: anything but an 8-bit baseline or
    // progressive JPEG, Huffman-coded, of gray or YCbCr samples at a subsampling TurboJPEG
    // knows. CMYK and RGB JPEGs are left out.
    static std::optional<LosslessJpeg> Of(std::shared_ptr<const std::string> file, int orientation);

    // After the picture was turned or flipped as a whole by `turn`.
    LosslessJpeg Turned(const JpegTurn& turn) const;
    // After the picture was cut to `crop`, a rectangle inside Size().
    LosslessJpeg Cropped(const cv::Rect& crop) const;

    // The picture's size.
    cv::Size Size() const { return m_crop.size(); }
    // The file's own samples are one channel.
    bool Gray() const { return m_gray; }
    // The transform gives exactly the picture: every block it moves is whole, and the crop's
    // corner lies on the block grid.
    bool Exact() const;

    // The file of the picture, from the coded blocks as they are, with `extras.metadata` (none
    // if null) written as a save writes it: EXIF orientation 1, its sizes the picture's; the
    // file's own markers are not copied. Throws std::runtime_error when the transform is not
    // exact or TurboJPEG fails, std::bad_alloc when memory runs out.
    std::vector<uchar> Encode(SaveExtras& extras) const;

private:
    static std::optional<LosslessJpeg> Read(std::shared_ptr<const std::string> file,
                                            const JpegTurn& upright);
    // What the transform is in TurboJPEG's terms: its operation (TJXOP_*) and the crop taken
    // from the transformed blocks.
    int Operation() const;
    cv::Rect CodedCrop() const;

    std::shared_ptr<const std::string> m_file;
    cv::Size m_stored; // as coded
    cv::Size m_block;  // the MCU, as coded
    // The MCU of the subsampling TurboJPEG names, by which it checks a crop.
    cv::Size m_checked_block;
    bool m_gray = false;
    bool m_progressive = false;
    JpegTurn m_turn; // from the stored picture to the turned one
    cv::Rect m_crop; // the picture, in the turned one
};

// The name ends as a JPEG's does (".jpg", ".jpeg" or ".jpe", in any case).
bool IsJpegPath(const std::string& path);

// Writes `jpeg.Encode(extras)` to `path` as WriteFileWhole does.
SaveResult WriteLosslessJpeg(const LosslessJpeg& jpeg, const std::string& path, SaveExtras& extras);
