#include "imaging/LosslessJpeg.h"

#include "imaging/MetadataWriter.h"
#include "imaging/PngEncoder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string_view>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {

struct TjFree {
    void operator()(unsigned char* p) const { tjFree(p); }
};

struct TjHandle {
    tjhandle handle;
    explicit TjHandle(tjhandle h) : handle(h) {
        if (!handle)
            throw std::bad_alloc();
    }
    ~TjHandle() { tjDestroy(handle); }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

// The frame header's marker, sample precision and number of components.
struct Frame {
    int marker = 0;
    int precision = 0;
    int components = 0;
    cv::Size block; // the MCU, from the largest sampling factors; 8 x 8 for one component
};

// The first frame header, found by walking the marker segments before it; none when a scan or
// the end comes first, or the segments do not add up.
std::optional<Frame> FirstFrame(std::string_view b) {
    const auto byte = [&b](std::size_t at) { return int(std::uint8_t(b[at])); };
    if (b.size() < 4 || byte(0) != 0xff || byte(1) != 0xd8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (byte(at) != 0xff)
            return std::nullopt;
        const int marker = byte(at + 1);
        if (marker == 0xff) { // fill
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda)
            return std::nullopt;
        const std::size_t length = std::size_t(byte(at + 2)) << 8 | std::size_t(byte(at + 3));
        if (length < 2 || length > b.size() - at - 2)
            return std::nullopt;
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            const int components = length >= 8 ? byte(at + 9) : 0;
            if (components == 0 || length < 8 + 3 * std::size_t(components))
                return std::nullopt;
            int h = 1, v = 1;
            for (int k = 0; k < components; ++k) {
                const int factors = byte(at + 11 + 3 * std::size_t(k));
                h = std::max(h, factors >> 4);
                v = std::max(v, factors & 15);
            }
            const cv::Size block = components == 1 ? cv::Size(8, 8) : cv::Size(8 * h, 8 * v);
            return Frame{marker, byte(at + 4), components, block};
        }
        at += 2 + length;
    }
    return std::nullopt;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The same coefficients under Huffman tables made for them: the transform writes the standard
// tables, which take up to twice the room of a file's own for a smooth picture.
std::vector<uchar> WithOwnTables(const unsigned char* data, unsigned long size) {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    JpegError error{};
    in.err = out.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JumpOut;
    // Our own first buffer, room for the file under the standard tables and then some: own
    // tables never take more. Should libjpeg grow it after all, it frees only the buffers it
    // made itself, so ours is freed here whatever becomes of the write.
    const unsigned long capacity = size + 65536;
    unsigned char* const first = static_cast<unsigned char*>(std::malloc(capacity));
    if (!first)
        throw std::bad_alloc();
    const std::unique_ptr<unsigned char, decltype(&std::free)> first_owned(first, &std::free);
    unsigned char* buffer = first;
    unsigned long written = capacity;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&out);
        jpeg_destroy_decompress(&in);
        throw std::runtime_error("the turned JPEG could not be written again");
    }
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, data, size);
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = TRUE;
    jpeg_mem_dest(&out, &buffer, &written);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    const std::unique_ptr<unsigned char, decltype(&std::free)> grown(
        buffer != first ? buffer : nullptr, &std::free);
    return std::vector<uchar>(buffer, buffer + written);
}

cv::Size Turned(cv::Size size, const JpegTurn& turn) {
    return turn.Transposes() ? cv::Size(size.height, size.width) : size;
}

// `rect` inside a frame of `frame`, after the frame is turned by `turn`.
cv::Rect MapRect(const JpegTurn& turn, cv::Size frame, const cv::Rect& rect) {
    // Twice the position of the centre, from the frame's centre: whole numbers throughout.
    const int cx = 2 * rect.x + rect.width - frame.width;
    const int cy = 2 * rect.y + rect.height - frame.height;
    const int tx = turn.xx * cx + turn.xy * cy;
    const int ty = turn.yx * cx + turn.yy * cy;
    const cv::Size size = Turned(rect.size(), turn), to = Turned(frame, turn);
    return {(tx + to.width - size.width) / 2, (ty + to.height - size.height) / 2, size.width,
            size.height};
}

// The turn as a transpose (first), then a mirror and a flip of the result.
struct Steps {
    bool transpose, mirror, flip;
};

Steps StepsOf(const JpegTurn& t) {
    if (t.Transposes())
        return {true, t.xy == -1, t.yx == -1};
    return {false, t.xx == -1, t.yy == -1};
}

} // namespace

std::optional<JpegTurn> JpegTurn::Upright(int orientation) {
    switch (orientation) {
    case 1:
        return JpegTurn{};
    case 2:
        return Mirror();
    case 3:
        return HalfTurn();
    case 4:
        return Flip();
    case 5:
        return JpegTurn{0, 1, 1, 0};
    case 6:
        return Clockwise();
    case 7:
        return JpegTurn{0, -1, -1, 0};
    case 8:
        return CounterClockwise();
    default:
        return std::nullopt;
    }
}

JpegTurn JpegTurn::Then(const JpegTurn& n) const {
    return {n.xx * xx + n.xy * yx, n.xx * xy + n.xy * yy, n.yx * xx + n.yy * yx,
            n.yx * xy + n.yy * yy};
}

std::optional<LosslessJpeg> LosslessJpeg::Of(std::shared_ptr<const std::string> file,
                                             int orientation) {
    const std::optional<JpegTurn> upright = JpegTurn::Upright(orientation);
    if (!file || !upright)
        return std::nullopt;
    try {
        return Read(std::move(file), *upright);
    } catch (const std::exception&) {
        return std::nullopt; // no handle to be had: the picture is simply re-encoded
    }
}

std::optional<LosslessJpeg> LosslessJpeg::Read(std::shared_ptr<const std::string> file,
                                               const JpegTurn& upright) {
    const std::optional<Frame> frame = FirstFrame(*file);
    // Baseline, extended and progressive Huffman coding, of 8-bit samples.
    if (!frame || (frame->marker != 0xc0 && frame->marker != 0xc1 && frame->marker != 0xc2) ||
        frame->precision != 8 || (frame->components != 1 && frame->components != 3))
        return std::nullopt;
    const TjHandle tj(tjInitTransform());
    int width = 0, height = 0, subsampling = -1, colourspace = -1;
    if (tjDecompressHeader3(tj.handle, reinterpret_cast<const unsigned char*>(file->data()),
                            static_cast<unsigned long>(file->size()), &width, &height, &subsampling,
                            &colourspace) != 0)
        return std::nullopt;
    const bool gray = frame->components == 1 && colourspace == TJCS_GRAY;
    const bool ycc = frame->components == 3 && colourspace == TJCS_YCbCr;
    if ((!gray && !ycc) || subsampling < 0 || subsampling >= TJ_NUMSAMP || width <= 0 ||
        height <= 0)
        return std::nullopt;
    LosslessJpeg jpeg;
    jpeg.m_file = std::move(file);
    jpeg.m_stored = {width, height};
    jpeg.m_block = frame->block;
    jpeg.m_checked_block = {tjMCUWidth[subsampling], tjMCUHeight[subsampling]};
    jpeg.m_gray = gray;
    jpeg.m_progressive = frame->marker == 0xc2;
    jpeg.m_turn = upright;
    jpeg.m_crop = cv::Rect(cv::Point(), ::Turned(jpeg.m_stored, upright));
    return jpeg;
}

LosslessJpeg LosslessJpeg::Turned(const JpegTurn& turn) const {
    LosslessJpeg turned = *this;
    turned.m_crop = MapRect(turn, ::Turned(m_stored, m_turn), m_crop);
    turned.m_turn = m_turn.Then(turn);
    return turned;
}

LosslessJpeg LosslessJpeg::Cropped(const cv::Rect& crop) const {
    CV_Assert(crop.x >= 0 && crop.y >= 0 && crop.width > 0 && crop.height > 0 &&
              crop.x + crop.width <= m_crop.width && crop.y + crop.height <= m_crop.height);
    LosslessJpeg cropped = *this;
    cropped.m_crop = crop + m_crop.tl();
    return cropped;
}

int LosslessJpeg::Operation() const {
    const Steps s = StepsOf(m_turn);
    if (!s.transpose)
        return s.mirror ? (s.flip ? TJXOP_ROT180 : TJXOP_HFLIP)
                        : (s.flip ? TJXOP_VFLIP : TJXOP_NONE);
    return s.mirror ? (s.flip ? TJXOP_TRANSVERSE : TJXOP_ROT90)
                    : (s.flip ? TJXOP_ROT270 : TJXOP_TRANSPOSE);
}

cv::Rect LosslessJpeg::CodedCrop() const {
    // A mirrored side keeps its partial blocks where they were, at the far end, and moves the
    // whole ones to the start: the turned picture's pixels start the partial part later there.
    const Steps s = StepsOf(m_turn);
    const cv::Size length = ::Turned(m_stored, m_turn), block = ::Turned(m_block, m_turn);
    const int dx = s.mirror ? length.width % block.width : 0;
    const int dy = s.flip ? length.height % block.height : 0;
    return {m_crop.x - dx, m_crop.y - dy, m_crop.width, m_crop.height};
}

bool LosslessJpeg::Exact() const {
    const cv::Rect coded = CodedCrop();
    // The crop's corner lies on the turned picture's block grid. TurboJPEG also holds it to the
    // grid of the blocks its subsampling names, unturned, so where blocks are not square and the
    // turn swaps their sides, to both; the sides are powers of two, and the larger one holds
    // for both.
    const cv::Size turned = ::Turned(m_block, m_turn);
    const int across = std::max(turned.width, m_checked_block.width);
    const int down = std::max(turned.height, m_checked_block.height);
    return m_file && coded.x >= 0 && coded.y >= 0 && coded.x % across == 0 && coded.y % down == 0;
}

std::vector<uchar> LosslessJpeg::Encode(SaveExtras& extras) const {
    if (!Exact())
        throw std::runtime_error("the picture is no longer the JPEG's own blocks");
    if (extras.progress && !extras.progress(0))
        throw EncodeStopped();
    const cv::Rect coded = CodedCrop();
    const cv::Size whole = ::Turned(m_stored, m_turn);
    tjtransform transform{};
    transform.op = Operation();
    transform.options = TJXOPT_COPYNONE | (m_progressive ? TJXOPT_PROGRESSIVE : 0);
    if (coded != cv::Rect(cv::Point(), whole)) {
        transform.options |= TJXOPT_CROP;
        transform.r = {coded.x, coded.y, coded.width, coded.height};
    }
    // Damaged data is read as the decoder read it, with the same warnings: the blocks moved are
    // the ones shown.
    const TjHandle tj(tjInitTransform());
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = tjTransform(
        tj.handle, reinterpret_cast<const unsigned char*>(m_file->data()),
        static_cast<unsigned long>(m_file->size()), 1, &out, &size, &transform, TJFLAG_LIMITSCANS);
    const std::unique_ptr<unsigned char, TjFree> owned(out);
    if (failed != 0 && !(tjGetErrorCode(tj.handle) == TJERR_WARNING && out && size > 0)) {
        const std::string reason = tjGetErrorStr2(tj.handle);
        if (reason.find("alloc") != std::string::npos)
            throw std::bad_alloc();
        throw std::runtime_error("the JPEG could not be turned without re-encoding (" + reason +
                                 ")");
    }
    // A crop that TurboJPEG moved to a block boundary of its own would show more than the
    // picture: refused rather than written.
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!out ||
        tjDecompressHeader3(tj.handle, out, size, &width, &height, &subsampling, &colourspace) !=
            0 ||
        cv::Size(width, height) != Size())
        throw std::runtime_error("the JPEG's turned blocks do not make the picture");
    // A progressive file's tables are made for it already.
    std::vector<uchar> file =
        m_progressive ? std::vector<uchar>(out, out + size) : WithOwnTables(out, size);
    if (extras.metadata)
        extras.left_out = EmbedMetadata(file, ".jpg", *extras.metadata, Size(), m_gray);
    if (extras.progress && !extras.progress(1))
        throw EncodeStopped();
    return file;
}

bool IsJpegPath(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".jpe";
}

SaveResult WriteLosslessJpeg(const LosslessJpeg& jpeg, const std::string& path,
                             SaveExtras& extras) {
    std::vector<uchar> bytes;
    try {
        bytes = jpeg.Encode(extras);
    } catch (const EncodeStopped&) {
        return {false, "it was cancelled"};
    } catch (const std::bad_alloc&) {
        return {false, "there is too little memory to write the file"};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
    return WriteFileWhole(path, bytes);
}
