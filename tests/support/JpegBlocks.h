#pragma once

// JPEG files taken apart for the tests of lossless turns: made with TurboJPEG at a chosen
// subsampling, their DCT coefficients read by libjpeg, jpegtran run on them, and their samples
// decoded with chroma copied rather than interpolated, so that each pixel depends on its own
// block alone and a turned file decodes to the turned picture.

#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

namespace jpeg_blocks {

// `image` (BGR, or gray with TJSAMP_GRAY) as a JPEG at `subsampling`.
inline std::string Compress(const cv::Mat& image, int subsampling, int quality = 90,
                            bool progressive = false) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int format = image.channels() == 1 ? TJPF_GRAY : TJPF_BGR;
    const int failed = tjCompress2(tj, image.data, image.cols, int(image.step), image.rows, format,
                                   &out, &size, subsampling, quality,
                                   TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0));
    std::string bytes;
    if (failed == 0)
        bytes.assign(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(tj);
    if (failed != 0)
        throw std::runtime_error("tjCompress2 failed");
    return bytes;
}

namespace detail {
struct Error;
void Exit(j_common_ptr info);
} // namespace detail

// `image` (BGR) as a YCbCr JPEG by libjpeg, with each component's sampling factors as given,
// {h, v}: sampling that TurboJPEG names by another subsampling, or none.
inline std::string CompressSampled(const cv::Mat& image, const std::array<cv::Size, 3>& factors);

// Every quantised DCT coefficient of every component, block by block, and what they mean.
struct Coefficients {
    int width = 0, height = 0;
    bool progressive = false;
    std::vector<std::array<int, 4>> components; // h and v sampling, blocks across and down
    std::vector<std::vector<short>> blocks;
    std::vector<std::vector<unsigned short>> tables; // each component's quantisation table
    bool operator==(const Coefficients& o) const {
        return width == o.width && height == o.height && components == o.components &&
               blocks == o.blocks && tables == o.tables;
    }
};

namespace detail {
struct Error {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};
inline void Exit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Error*>(info->err)->jump, 1);
}
} // namespace detail

inline std::string CompressSampled(const cv::Mat& image, const std::array<cv::Size, 3>& factors) {
    jpeg_compress_struct info{};
    detail::Error error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = detail::Exit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("libjpeg could not compress the picture");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(image.cols);
    info.image_height = JDIMENSION(image.rows);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    for (int k = 0; k < 3; ++k) {
        info.comp_info[k].h_samp_factor = factors[std::size_t(k)].width;
        info.comp_info[k].v_samp_factor = factors[std::size_t(k)].height;
    }
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < image.rows; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(image.ptr(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// Throws when libjpeg cannot read `bytes`.
inline Coefficients ReadCoefficients(const std::string& bytes) {
    jpeg_decompress_struct info{};
    detail::Error error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = detail::Exit;
    Coefficients c;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("libjpeg could not read the coefficients");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    c.width = int(info.image_width);
    c.height = int(info.image_height);
    c.progressive = info.progressive_mode;
    for (int k = 0; k < info.num_components; ++k) {
        const jpeg_component_info& comp = info.comp_info[k];
        c.components.push_back({comp.h_samp_factor, comp.v_samp_factor, int(comp.width_in_blocks),
                                int(comp.height_in_blocks)});
        std::vector<short> all;
        for (JDIMENSION row = 0; row < comp.height_in_blocks; ++row) {
            JBLOCKARRAY line = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                            arrays[k], row, 1, FALSE);
            for (JDIMENSION col = 0; col < comp.width_in_blocks; ++col)
                all.insert(all.end(), line[0][col], line[0][col] + DCTSIZE2);
        }
        c.blocks.push_back(std::move(all));
        const JQUANT_TBL* table = comp.quant_table;
        c.tables.emplace_back(table->quantval, table->quantval + DCTSIZE2);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return c;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What `jpegtran -copy none ARGS` makes of `bytes`; `jpegtran` is the program's path.
inline std::string Jpegtran(const std::string& jpegtran, const std::string& bytes,
                            const std::string& args) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string stem = "jpegtran-" + std::to_string(::getpid()) + "-" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(&bytes));
    const std::filesystem::path in = dir / (stem + "-in.jpg"), out = dir / (stem + "-out.jpg");
    std::ofstream(in, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    const std::string command = "'" + jpegtran + "' -copy none " + args + " -outfile '" +
                                out.string() + "' '" + in.string() + "'";
    const int status = std::system(command.c_str());
    std::string result = status == 0 ? ReadFile(out) : std::string();
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    if (status != 0)
        throw std::runtime_error("jpegtran failed: " + command);
    return result;
}

// The file's samples, BGR or gray as stored, with chroma copied to the pixels it covers.
inline cv::Mat DecodeBlocks(const std::string& bytes) {
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    cv::Mat image;
    if (tjDecompressHeader3(tj, data, bytes.size(), &width, &height, &subsampling, &colourspace) ==
        0) {
        const bool gray = colourspace == TJCS_GRAY;
        image.create(height, width, gray ? CV_8UC1 : CV_8UC3);
        if (tjDecompress2(tj, data, bytes.size(), image.data, width, int(image.step), height,
                          gray ? TJPF_GRAY : TJPF_BGR,
                          TJFLAG_FASTUPSAMPLE | TJFLAG_ACCURATEDCT) != 0 &&
            tjGetErrorCode(tj) != TJERR_WARNING) // damaged data is decoded all the same
            image.release();
    }
    tjDestroy(tj);
    return image;
}

} // namespace jpeg_blocks
