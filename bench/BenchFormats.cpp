// tarvio_format_bench: opening and saving HEIC, AVIF and JPEG XL at 12 MP, each beside the bare
// library call that does the same decode or encode, in one process on one picture.
//
//   tarvio_format_bench [Google Benchmark flags]
//
// The bare calls get the bytes already in memory and hand back the library's own picture; ours
// read the file (on tmpfs), check its size, decode and turn the samples into blue-green-red, or
// encode and write the file whole.
#include "bench/BenchCommon.h"
#include "imaging/HeifEncoder.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImgProcessor.h"
#include "imaging/JxlEncoder.h"
#include "loader/ImageLoader.h"

#include <avif/avif.h>
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Used for both sides of the HEIC, AVIF and JPEG XL save pairs, and also for the files that the
// open benchmarks read, so a change moves the open figures too. The row labels in main spell out
// "at 50" as plain text and have to be changed along with it.
constexpr int kQuality = 50; // Save Option's starting value

// Built on the first call and kept, so every benchmark shares one picture and later calls cost
// nothing. The resize goes to a fixed 4000 x 3000 whatever the shape of the test picture; area
// averaging suits shrinking.
const cv::Mat& Photo() {
    static const cv::Mat photo = [] {
        cv::Mat m;
        cv::resize(bench::TestImage(), m, {4000, 3000}, 0, 0, cv::INTER_AREA);
        return m;
    }();
    return photo;
}

// The 12 MP picture saved by our writer at the default quality, once per extension.
const std::string& File(const std::string& ext) {
    static std::map<std::string, std::string> files;
    auto& path = files[ext];
    // An extension seen for the first time gets an empty entry from the map, which is the sign
    // that its file has not been written yet. The path is stored before the save, so a failed save
    // is reported once and not tried again. References into a std::map stay valid as entries are
    // added, so callers may hold on to the returned one.
    if (path.empty()) {
        path = bench::ScratchPath("photo" + ext);
        if (!ImgProcessor().SaveImage(Photo(), path, kQuality))
            std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
    return path;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void OpenOurs(benchmark::State& state, const std::string& ext) {
    // Fetched before the loop, so that writing the file on first use is not timed. The loaded
    // picture lives inside the loop, so freeing it is part of each iteration.
    const std::string& path = File(ext);
    for (auto _ : state) {
        const LoadedImage loaded = LoadImageFile(path);
        if (!loaded.ok()) {
            state.SkipWithError(loaded.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(loaded.image.data);
    }
}

// libheif's decode to interleaved RGB with its defaults, the bytes already in memory.
void OpenBareHeif(benchmark::State& state, const std::string& ext) {
    const std::string bytes = Bytes(File(ext));
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        // The context reads straight from `bytes`, which therefore has to outlive it; that is why
        // the string is declared outside the loop.
        heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
        heif_context_get_primary_image_handle(context, &handle);
        const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB,
                                                   heif_chroma_interleaved_RGB, nullptr);
        // Only the error is recorded here. The break waits until the three releases are done, so a
        // failed decode frees its objects as well.
        if (error.code != heif_error_Ok)
            state.SkipWithError(error.message);
        heif_image_release(image);
        heif_image_handle_release(handle);
        heif_context_free(context);
        if (error.code != heif_error_Ok)
            break;
    }
}

// libavif's decode on every core (what avifdec -j does before it writes its y4m), then, when
// `convert`, its conversion to 8-bit blue-green-red on one thread; the bytes already in memory.
void OpenBareAvif(benchmark::State& state, bool convert) {
    const std::string bytes = Bytes(File(".avif"));
    cv::Mat bgr;
    for (auto _ : state) {
        avifDecoder* decoder = avifDecoderCreate();
        // hardware_concurrency() may return 0 when the count is unknown; the max turns that into
        // one thread.
        decoder->maxThreads = int(std::max(1u, std::thread::hardware_concurrency()));
        // The decoder keeps a pointer to these bytes and makes no copy, so `bytes` must stay
        // unchanged until avifDecoderDestroy.
        avifDecoderSetIOMemory(decoder, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               bytes.size());
        avifResult result = avifDecoderParse(decoder);
        if (result == AVIF_RESULT_OK)
            result = avifDecoderNextImage(decoder);
        if (result == AVIF_RESULT_OK && convert) {
            // create() allocates on the first iteration and reuses the same buffer while size and
            // type stay the same, so later iterations time the conversion without an allocation.
            bgr.create(int(decoder->image->height), int(decoder->image->width), CV_8UC3);
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, decoder->image);
            rgb.format = AVIF_RGB_FORMAT_BGR;
            rgb.depth = 8;
            rgb.pixels = bgr.data;
            // The row length comes from the Mat, so libavif steps through the rows just as OpenCV
            // laid them out.
            rgb.rowBytes = std::uint32_t(bgr.step);
            result = avifImageYUVToRGB(decoder->image, &rgb);
        }
        // The decoded image belongs to the decoder, so the conversion has to come before this.
        // `result` is a plain code whose text is static, and can still be used afterwards.
        avifDecoderDestroy(decoder);
        if (result != AVIF_RESULT_OK) {
            state.SkipWithError(avifResultToString(result));
            break;
        }
    }
}

// libjxl's decode to 8-bit RGB on its thread pool, the bytes already in memory.
void OpenBareJxl(benchmark::State& state) {
    const std::string bytes = Bytes(File(".jxl"));
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        const JxlDecoderPtr dec = JxlDecoderMake(nullptr);
        // The thread pool is made anew for every picture, so starting and stopping its threads
        // counts towards the time.
        const JxlThreadParallelRunnerPtr runner =
            JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
        JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get());
        // With only the full image subscribed to, the decoder does not stop to report basic info
        // or colour; the loop below has just the buffer request and the finished picture to deal
        // with.
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(dec.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           bytes.size());
        JxlDecoderCloseInput(dec.get());
        // Three 8-bit channels, with 0 for no row padding: a 4000 x 3000 picture takes 4000 * 3 *
        // 3000 = 36,000,000 bytes.
        const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        // Normally two calls: the first stops to ask for an output buffer, which the body sizes
        // and hands over, and the second decodes into it and ends the loop. Any other status, such
        // as an error or a request for more input, ends the benchmark, so a damaged file cannot
        // keep it looping.
        for (JxlDecoderStatus status;
             (status = JxlDecoderProcessInput(dec.get())) != JXL_DEC_FULL_IMAGE;) {
            std::size_t size = 0;
            if (status != JXL_DEC_NEED_IMAGE_OUT_BUFFER ||
                JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS) {
                state.SkipWithError("libjxl failed");
                return;
            }
            // The vector outlives the iterations, so only the first one has to allocate it. It
            // must not be resized again before the decode is done, since the decoder holds its
            // address.
            pixels.resize(size);
            JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data(), size);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

void SaveOurs(benchmark::State& state, const std::string& ext) {
    // Each iteration saves to the same path, so there is one file to remove at the end, also after
    // a failed save.
    const std::string path = bench::ScratchPath("saved" + ext);
    ImgProcessor processor;
    for (auto _ : state) {
        if (!processor.SaveImage(Photo(), path, kQuality)) {
            state.SkipWithError("SaveImage returned false");
            break;
        }
    }
    std::remove(path.c_str());
}

// The write callback for libheif: `userdata` is the string that SaveBareHeif passes to
// heif_context_write. It appends, so the output comes out whole even if it is delivered in several
// pieces.
heif_error Append(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* out = static_cast<std::string*>(userdata);
    out->append(static_cast<const char*>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// libheif's encode at the same quality, from an RGB picture made beforehand, into memory; libaom
// is given every core, as ours gives it.
void SaveBareHeif(benchmark::State& state, heif_compression_format format) {
    cv::Mat rgb;
    // Done once before the loop, so neither the channel swap nor the copy into libheif's image is
    // timed.
    cv::cvtColor(Photo(), rgb, cv::COLOR_BGR2RGB);
    heif_image* image = nullptr;
    heif_image_create(rgb.cols, rgb.rows, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.cols, rgb.rows, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // libheif chooses its own row stride, which may be more than the 4000 * 3 = 12,000 bytes of a
    // row, so the plane is wrapped in a Mat with that stride and filled row by row. Size and type
    // match the source, so copyTo writes into the plane and does not allocate a new buffer.
    rgb.copyTo(cv::Mat(rgb.rows, rgb.cols, CV_8UC3, plane, std::size_t(stride)));
    for (auto _ : state) {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_context_get_encoder_for_format(context, format, &encoder);
        heif_encoder_set_lossy_quality(encoder, kQuality);
        // Set for AV1 only. The clamp gives 1 thread when the core count is unknown (0) and 64 on
        // a machine with 128.
        if (format == heif_compression_AV1)
            heif_encoder_set_parameter_integer(
                encoder, "threads", int(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)));
        const heif_error error =
            heif_context_encode_image(context, image, encoder, nullptr, nullptr);
        std::string out;
        heif_writer writer{1, Append};
        // Timed with the encode, because this step puts the container together and gives the
        // finished file's bytes.
        heif_context_write(context, &writer, &out);
        heif_encoder_release(encoder);
        heif_context_free(context);
        if (error.code != heif_error_Ok) {
            state.SkipWithError(error.message);
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // One input image serves every iteration, so it is released only after the loop, which a
    // failed encode also reaches.
    heif_image_release(image);
}

void SaveBareJxl(benchmark::State& state) {
    for (auto _ : state) {
        // Our encoder is the bare libjxl call sequence already; this is it without the file.
        const std::vector<uchar> bytes = EncodeJxl(Photo(), kQuality);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// Collects the real time of every run for the table at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    // The key is the bare registered name, without the suffixes the library adds for minimum time
    // and real time, so it equals the names in main's rows. A later entry replaces an earlier one:
    // with repetitions, the median arrives after the single runs and is what remains. The value is
    // time per iteration in the benchmark's unit, milliseconds here.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred &&
                (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                m_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Returns 0 for a benchmark that was filtered out or failed, which main takes as a reason to
    // leave out the row.
    double Ms(const std::string& name) const {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

// A 24 MP JPEG with an EXIF segment of one tag, Orientation, right after SOI.
const std::string& TurnedJpeg(int orientation) {
    static std::map<int, std::string> files;
    auto& path = files[orientation];
    if (path.empty()) {
        cv::Mat big;
        cv::resize(bench::TestImage(), big, {6000, 4000}, 0, 0, cv::INTER_AREA);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", big, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
        const unsigned char exif[] = {0xFF,
                                      0xE1,
                                      0,
                                      34,
                                      'E',
                                      'x',
                                      'i',
                                      'f',
                                      0,
                                      0,
                                      'I',
                                      'I',
                                      42,
                                      0,
                                      8,
                                      0,
                                      0,
                                      0,
                                      1,
                                      0,
                                      0x12,
                                      0x01,
                                      3,
                                      0,
                                      1,
                                      0,
                                      0,
                                      0,
                                      (unsigned char)orientation,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0};
        // SOI is two bytes long and has to stay first, so the segment goes in at offset 2. The
        // compressed picture is untouched: the eight files differ only in the orientation byte,
        // and their plain decodes are the same work.
        jpeg.insert(jpeg.begin() + 2, std::begin(exif), std::end(exif));
        path = bench::ScratchPath("turned" + std::to_string(orientation) + ".jpg");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    }
    return path;
}

void OpenTurnedOurs(benchmark::State& state, int orientation) {
    const std::string& path = TurnedJpeg(orientation);
    for (auto _ : state) {
        const LoadedImage loaded = LoadImageFile(path);
        // Orientations 5 to 8 swap the sides, so the stored 6000 x 4000 picture must come out 4000
        // wide; 1 to 4 keep 6000. A loader that ignored the tag would give 6000 for orientation 6
        // and stop here.
        if (!loaded.ok() || loaded.image.cols != (orientation >= 5 ? 4000 : 6000)) {
            state.SkipWithError("not opened upright");
            break;
        }
        benchmark::DoNotOptimize(loaded.image.data);
    }
}

// The decode alone: the file as stored, unturned.
void OpenTurnedImread(benchmark::State& state, int orientation) {
    const std::string& path = TurnedJpeg(orientation);
    for (auto _ : state) {
        // imread applies the EXIF orientation unless told not to, which would put the turn into
        // the bare figure as well. Unlike the other bare calls, this one reads the file itself.
        const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        benchmark::DoNotOptimize(read.data);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Each `ours` and `bare` must match a name registered below exactly; a name with no result
    // drops its row from the table without a message. `limit` is the highest accepted ratio of
    // ours to bare.
    const struct {
        const char* goal;
        std::string ours, bare;
        double limit; // 0: shown for what it is, no goal
    } rows[] = {
        {"open 12 MP HEIC", "open-heic/ours", "open-heic/libheif", 1.2},
        {"open 12 MP AVIF, beside libavif's decode and conversion", "open-avif/ours",
         "open-avif/libavif+bgr", 1.5},
        {"open 12 MP AVIF, beside libavif's decode alone", "open-avif/ours", "open-avif/libavif",
         0},
        {"open 12 MP AVIF, beside libheif's decode", "open-avif/ours", "open-avif/libheif", 0},
        {"save 12 MP AVIF at 50", "save-avif/ours", "save-avif/libheif", 1.2},
        {"save 12 MP HEIC at 50", "save-heic/ours", "save-heic/libheif", 0},
        {"open 12 MP JPEG XL", "open-jxl/ours", "open-jxl/libjxl", 0},
        {"save 12 MP JPEG XL at 50", "save-jxl/ours", "save-jxl/EncodeJxl", 0},
        {"open 24 MP JPEG, orientation 1 (no turn)", "open-jpeg1/ours", "open-jpeg1/imread", 0},
        {"open 24 MP JPEG, orientation 2 (mirrored)", "open-jpeg2/ours", "open-jpeg2/imread", 1.2},
        {"open 24 MP JPEG, orientation 3 (a half turn)", "open-jpeg3/ours", "open-jpeg3/imread",
         1.2},
        {"open 24 MP JPEG, orientation 4 (upside down)", "open-jpeg4/ours", "open-jpeg4/imread",
         1.2},
        {"open 24 MP JPEG, orientation 5 (transposed)", "open-jpeg5/ours", "open-jpeg5/imread",
         1.2},
        {"open 24 MP JPEG, orientation 6 (a quarter turn)", "open-jpeg6/ours", "open-jpeg6/imread",
         1.2},
        {"open 24 MP JPEG, orientation 7 (transverse)", "open-jpeg7/ours", "open-jpeg7/imread",
         1.2},
        {"open 24 MP JPEG, orientation 8 (a quarter turn back)", "open-jpeg8/ours",
         "open-jpeg8/imread", 1.2},
    };
    // TARVIO_BENCH_ALLOCATOR=image gives every cv::Mat the editor's allocator (huge pages for
    // large images), as the editor runs; imread's picture comes from it too.
    if (const char* env = std::getenv("TARVIO_BENCH_ALLOCATOR");
        env && std::string(env) == "image") {
        // Called before any benchmark runs, so the shared pictures, which are built on first use,
        // come from this allocator too.
        UseImageAllocator();
    }
    // Real time is used because the work is spread over many threads, and the CPU time of the
    // calling thread would miss most of it. Each benchmark repeats for at least two seconds.
    auto add = [](const std::string& name, auto fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    };
    add("open-heic/ours", [](benchmark::State& s) { OpenOurs(s, ".heic"); });
    add("open-heic/libheif", [](benchmark::State& s) { OpenBareHeif(s, ".heic"); });
    add("open-avif/ours", [](benchmark::State& s) { OpenOurs(s, ".avif"); });
    add("open-avif/libheif", [](benchmark::State& s) { OpenBareHeif(s, ".avif"); });
    add("open-avif/libavif", [](benchmark::State& s) { OpenBareAvif(s, false); });
    add("open-avif/libavif+bgr", [](benchmark::State& s) { OpenBareAvif(s, true); });
    add("save-avif/ours", [](benchmark::State& s) { SaveOurs(s, ".avif"); });
    add("save-avif/libheif", [](benchmark::State& s) { SaveBareHeif(s, heif_compression_AV1); });
    add("save-heic/ours", [](benchmark::State& s) { SaveOurs(s, ".heic"); });
    add("save-heic/libheif", [](benchmark::State& s) { SaveBareHeif(s, heif_compression_HEVC); });
    add("open-jxl/ours", [](benchmark::State& s) { OpenOurs(s, ".jxl"); });
    add("open-jxl/libjxl", OpenBareJxl);
    add("save-jxl/ours", [](benchmark::State& s) { SaveOurs(s, ".jxl"); });
    add("save-jxl/EncodeJxl", SaveBareJxl);
    for (int o = 1; o <= 8; ++o) {
        const std::string name = "open-jpeg" + std::to_string(o);
        // `o` is captured by value because these functions run only later, from
        // RunSpecifiedBenchmarks, when the loop variable is gone.
        add(name + "/ours", [o](benchmark::State& s) { OpenTurnedOurs(s, o); });
        add(name + "/imread", [o](benchmark::State& s) { OpenTurnedImread(s, o); });
    }

    // Takes the library's own flags, such as a name filter, out of argv; it has to come before the
    // run for them to count.
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\n4000 x 3000 picture, %u cores; files on tmpfs\n\n",
                std::thread::hardware_concurrency());
    std::printf("| job | ours ms | bare ms | x bare | goal |\n|---|---|---|---|---|\n");
    for (const auto& row : rows) {
        const double ours = collector.Ms(row.ours), bare = collector.Ms(row.bare);
        // Skips pairs with a side missing, as after a filtered run, and keeps the division below
        // away from zero.
        if (ours <= 0 || bare <= 0)
            continue;
        const double ratio = ours / bare;
        std::string goal = "-";
        // to_string(1.2) gives "1.200000", cut to "1.2", so a limit shows in full only with one
        // digit on each side of the point. The comparison uses the whole value: 55 ms against 50
        // is 1.10 and met, 65 against 50 is 1.30 and not.
        if (row.limit > 0)
            goal = "<= " + std::to_string(row.limit).substr(0, 3) + ": " +
                   (ratio <= row.limit ? "met" : "NOT met");
        std::printf("| %s | %.0f | %.0f | %.2f | %s |\n", row.goal, ours, bare, ratio,
                    goal.c_str());
    }
    // The input files stay until here because both benchmarks of a pair read the same one.
    for (const char* ext : {".heic", ".avif", ".jxl"})
        std::remove(File(ext).c_str());
    for (int o = 1; o <= 8; ++o)
        std::remove(TurnedJpeg(o).c_str());
    return 0;
}
