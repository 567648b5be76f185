#include "batch/BatchRun.h"

#include "dialogs/CommandError.h"
#include "imaging/ImageMemory.h"
#include "imaging/ImageWriter.h"
#include "loader/ImageHeader.h"
#include "loader/ImageLoader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The format's extension without its dot, as the user may give it: "JPG", ".jpg" or "jpg".
std::string BareFormat(const std::string& format) {
    return !format.empty() && format.front() == '.' ? format.substr(1) : format;
}

// The path as the file system finds it, for telling whether two names are one file.
fs::path Resolved(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::absolute(path, error).lexically_normal() : full;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}

bool NameTaken(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// Reasons of a failed write that every other picture would meet in the same folder.
bool FolderRefuses(const std::string& reason) {
    for (const char* folder_wide :
         {"the disk is full", "the file system is read-only",
          "there is no permission to write there", "the folder does not exist"})
        if (reason == folder_wide)
            return true;
    return false;
}

// The cores this process may run on (fewer than the machine's under taskset or a container's
// limits), at least one.
unsigned CoresToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::uint64_t AvailableNow() {
    std::uint64_t available = 0;
    if (FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, info)) {
            unsigned long long kib = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                available = std::uint64_t(kib) * 1024;
                break;
            }
        }
        std::fclose(info);
    }
    return available;
}

// What one picture takes in memory while the recipe is made on it, by its size.
std::uint64_t RecipeBytes(const Recipe& recipe, cv::Size size) {
    return LargestPixels(recipe, size) * kBytesPerPixel;
}

// What one picture is expected to take while it is in hand: its three copies by the size its
// header gives and the file itself, or what the recipe makes of it if that is more; 0 when its
// header does not say.
std::uint64_t ExpectedBytes(const std::string& path, const Recipe& recipe) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat status {};
    std::uint64_t expected = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // The headers of the formats that give a size come early: after at most the EXIF
        // segment of a JPEG, which is below 64 KiB, and a few more segments.
        std::string head(std::size_t(std::min<off_t>(status.st_size, 512 << 10)), '\0');
        const ssize_t got = pread(fd, head.data(), head.size(), 0);
        if (got > 0) {
            head.resize(std::size_t(got));
            if (const std::optional<ImageDimensions> size = ReadImageDimensions(head))
                expected = std::max(
                    std::uint64_t(size->width) * size->height *
                            (kBytesPerPixel + size->decoding_bytes_per_pixel) +
                        std::uint64_t(status.st_size),
                    RecipeBytes(recipe,
                                cv::Size(int(std::min<std::uint64_t>(size->width, kMaxSide)),
                                         int(std::min<std::uint64_t>(size->height, kMaxSide)))));
        }
    }
    close(fd);
    return expected;
}

// Hands out memory to the pictures in hand, so that together they stay within the budget. A
// picture that does not fit waits until others have gone; one alone always goes ahead, and the
// loader then refuses it if it does not fit at all.
class MemoryGate {
public:
    explicit MemoryGate(std::uint64_t budget) : m_budget(budget) {}

    // Waits for room for `bytes` beside the others; the memory the others hold then. Empty when
    // cancelled meanwhile.
    std::optional<std::uint64_t> Enter(std::uint64_t bytes, const std::function<bool()>& stop) {
        std::unique_lock lock(m_mutex);
        while (m_in_hand > 0 && m_held + bytes > m_budget) {
            if (stop && stop())
                return std::nullopt;
            m_left.wait_for(lock, std::chrono::milliseconds(50));
        }
        const std::uint64_t others = m_held;
        m_held += bytes;
        ++m_in_hand;
        m_most = std::max(m_most, m_in_hand);
        m_largest = std::max(m_largest, bytes);
        return others;
    }
    // All there is: a picture that takes it waits until no other is in hand, and the others
    // wait for it.
    std::uint64_t Everything() const { return m_budget; }
    // Puts right what a picture holds, once its real size is known.
    void Correct(std::uint64_t from, std::uint64_t to) {
        std::lock_guard lock(m_mutex);
        m_held = m_held - from + to;
        m_largest = std::max(m_largest, to);
    }
    void Leave(std::uint64_t bytes) {
        {
            std::lock_guard lock(m_mutex);
            m_held -= bytes;
            --m_in_hand;
        }
        m_left.notify_all();
    }
    // The most any picture took so far: the guess for one whose header tells nothing.
    std::uint64_t Largest() {
        std::lock_guard lock(m_mutex);
        return m_largest;
    }
    std::size_t Most() {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    std::uint64_t m_budget;
    std::mutex m_mutex;
    std::condition_variable m_left;
    std::uint64_t m_held = 0;
    std::size_t m_in_hand = 0;
    std::size_t m_most = 0;
    std::uint64_t m_largest = 0;
};

// What a picture that has left the gate holds.
constexpr std::uint64_t kNotInHand = ~std::uint64_t(0);

struct Run {
    Run(const Recipe& recipe, const BatchSettings& settings, const BatchCallbacks& callbacks,
        std::uint64_t budget)
        : recipe(recipe), settings(settings), callbacks(callbacks), gate(budget) {}

    const Recipe& recipe;
    const BatchSettings& settings;
    const BatchCallbacks& callbacks;
    std::vector<BatchPlanItem> plan;
    std::vector<BatchFileResult> results;
    std::vector<char> reached; // by the worker that took it
    MemoryGate gate;
    std::atomic<std::size_t> next{0};
    std::mutex report_mutex;
    std::size_t ended = 0;
    // A write the output folder refused for every picture: the rest are not tried.
    std::mutex folder_mutex;
    std::string folder_refusal;

    bool Stopped() const { return callbacks.cancelled && callbacks.cancelled(); }

    std::string FolderRefusal() {
        std::lock_guard lock(folder_mutex);
        return folder_refusal;
    }

    void Report(std::size_t index) {
        std::lock_guard lock(report_mutex);
        ++ended;
        if (callbacks.file_ended)
            callbacks.file_ended(results[index], ended, plan.size());
    }

    // Reads, edits and writes one picture into results[index].
    void Make(std::size_t index) {
        const BatchPlanItem& item = plan[index];
        BatchFileResult& result = results[index];
        result.input = item.input;
        result.output = item.output;
        if (!item.refusal.empty()) {
            result.reason = item.refusal;
            return;
        }
        if (std::string refusal = FolderRefusal(); !refusal.empty()) {
            result.reason = "it was not tried: " + refusal;
            return;
        }
        const std::function<bool()> stop = [this] { return Stopped(); };
        std::uint64_t expected = ExpectedBytes(item.input, recipe);
        if (expected == 0)
            expected = gate.Largest();
        const std::optional<std::uint64_t> others = gate.Enter(expected, stop);
        if (!others) {
            result.cancelled = true;
            return;
        }
        std::uint64_t holding = expected;
        MakeInHand(item, result, *others, holding, stop);
        if (holding != kNotInHand)
            gate.Leave(holding);
    }

    void MakeInHand(const BatchPlanItem& item, BatchFileResult& result, std::uint64_t others,
                    std::uint64_t& holding, const std::function<bool()>& stop) {
        LoadedImage loaded = LoadImageFile(item.input, others);
        // Too large beside the others, who were let in on a guess: once they are gone, again.
        if (!loaded.ok() && others > 0 &&
            loaded.reason.find(kNeedsMoreMemory) != std::string::npos) {
            // Given back first: two that waited for each other to go would wait for ever.
            gate.Leave(holding);
            holding = gate.Everything();
            if (!gate.Enter(holding, stop)) {
                holding = kNotInHand;
                result.cancelled = true;
                return;
            }
            loaded = LoadImageFile(item.input);
        }
        if (!loaded.ok()) {
            result.reason = "it could not be opened: " + loaded.reason;
            return;
        }
        const std::uint64_t actual = std::max(std::uint64_t(loaded.image.total()) * kBytesPerPixel,
                                              RecipeBytes(recipe, loaded.image.size()));
        gate.Correct(holding, actual);
        holding = actual;
        if (stop()) {
            result.cancelled = true;
            return;
        }

        ImageMode mode;
        mode.gray = loaded.image.channels() == 1;
        mode.bgr = !mode.gray;
        EditedPicture edited;
        try {
            ImgProcessor processor;
            edited = ApplyRecipe(recipe, loaded.image, mode, processor);
        } catch (const std::bad_alloc&) {
            result.reason = "the recipe could not be made on it: there is too little memory";
            return;
        } catch (const cv::Exception& error) {
            result.reason = error.code == cv::Error::StsNoMem
                                ? "the recipe could not be made on it: there is too little memory"
                                : "the recipe could not be made on it: " + error.msg;
            return;
        } catch (const std::exception& error) {
            result.reason = std::string("the recipe could not be made on it: ") + error.what();
            return;
        }
        loaded.image.release();
        if (edited.image.empty()) {
            result.reason = "the recipe left no picture";
            return;
        }

        SaveExtras extras;
        if (settings.keep_metadata)
            extras.metadata = &loaded.metadata;
        extras.progress = [&stop](double) { return !stop(); };
        extras.keep_existing = !item.replaces_original;
        const SaveResult saved =
            WriteImageFile(edited.image, item.output, settings.quality, &extras);
        if (!saved.ok) {
            if (stop()) {
                result.cancelled = true;
                return;
            }
            result.reason =
                saved.reason == kFileInTheWay
                    ? "it was not written: a file named \"" + item.output +
                          "\" came there meanwhile"
                    : "it could not be written as \"" + item.output + "\": " + saved.reason;
            if (FolderRefuses(saved.reason)) {
                std::lock_guard lock(folder_mutex);
                if (folder_refusal.empty())
                    folder_refusal = saved.reason;
            }
            return;
        }
        result.written = true;
        if (!extras.left_out.empty())
            result.note = "written without its " + extras.left_out +
                          ", which could not be written into the file";
        if (!loaded.warning.empty()) {
            if (!result.note.empty())
                result.note += "; ";
            result.note += loaded.warning;
        }
    }

    void Work() {
        for (;;) {
            if (Stopped())
                return;
            const std::size_t index = next.fetch_add(1);
            if (index >= plan.size())
                return;
            reached[index] = 1;
            Make(index);
            Report(index);
        }
    }
};

} // namespace

std::string NamePatternProblem(std::string_view pattern) {
    if (pattern.empty())
        return "the name pattern is empty";
    if (pattern.find('/') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
        return "the name pattern may not hold a \"/\": the pictures go into the output folder "
               "itself";
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{{") == 0 || pattern.compare(i, 2, "}}") == 0) {
            ++i;
        } else if (pattern[i] == '{') {
            const std::size_t end = pattern.find('}', i);
            if (end == std::string_view::npos)
                return "the name pattern has a \"{\" that is not closed (\"{{\" stands for a "
                       "brace)";
            const std::string_view field = pattern.substr(i + 1, end - i - 1);
            if (field != "name" && field != "n")
                return "the name pattern has \"{" + std::string(field) +
                       "}\"; it knows {name} and {n}";
            i = end;
        } else if (pattern[i] == '}') {
            return "the name pattern has a \"}\" that closes nothing (\"}}\" stands for a brace)";
        }
    }
    return {};
}

std::string OutputName(std::string_view pattern, const std::string& file, std::size_t number,
                       const std::string& format) {
    const fs::path path(file);
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "{{") == 0 || pattern.compare(i, 2, "}}") == 0) {
            name += pattern[i++];
        } else if (pattern.compare(i, 6, "{name}") == 0) {
            name += path.stem().string();
            i += 5;
        } else if (pattern.compare(i, 3, "{n}") == 0) {
            name += std::to_string(number);
            i += 2;
        } else {
            name += pattern[i];
        }
    }
    if (format.empty()) {
        name += path.extension().string();
    } else {
        name += '.';
        name += BareFormat(format);
    }
    return name;
}

std::string BatchProblem(const BatchSettings& settings) {
    if (settings.files.empty())
        return "no pictures were chosen";
    if (settings.output_folder.empty())
        return "no output folder was chosen";
    std::error_code error;
    const fs::file_status folder = fs::status(settings.output_folder, error);
    if (folder.type() == fs::file_type::not_found)
        return "the output folder \"" + settings.output_folder + "\" does not exist";
    if (!fs::is_directory(folder))
        return "\"" + settings.output_folder + "\" is not a folder";
    if (std::string problem = NamePatternProblem(settings.name_pattern); !problem.empty())
        return problem;
    const std::string format = BareFormat(settings.format);
    if (!settings.format.empty() && !CanWriteExtension("." + format))
        return "Tarvio cannot write pictures of the format \"" + format + "\"";
    return {};
}

std::vector<BatchPlanItem> PlanBatch(const BatchSettings& settings) {
    std::vector<BatchPlanItem> plan;
    plan.reserve(settings.files.size());
    // Every input and every output so far, by the file the path names, with who took it.
    std::map<fs::path, std::size_t> inputs, outputs;
    for (std::size_t i = 0; i < settings.files.size(); ++i)
        inputs.emplace(Resolved(settings.files[i]), i);
    for (std::size_t i = 0; i < settings.files.size(); ++i) {
        BatchPlanItem item;
        item.input = settings.files[i];
        const std::string name =
            OutputName(settings.name_pattern, item.input, i + 1, settings.format);
        item.output = (fs::path(settings.output_folder) / name).string();
        const fs::path output = Resolved(item.output);
        if (fs::path(name).extension().empty()) {
            item.refusal = "it has no extension to tell its format by; choose a format";
        } else if (SameFile(item.input, item.output)) {
            item.replaces_original = true;
            if (!settings.replace_originals)
                item.refusal = "it would be written over itself";
        } else if (const auto other = inputs.find(output); other != inputs.end()) {
            item.refusal = "its output would be written over \"" + settings.files[other->second] +
                           "\", another picture of the list";
        } else if (const auto taken = outputs.find(output); taken != outputs.end()) {
            item.refusal = "its output \"" + item.output + "\" is also that of \"" +
                           settings.files[taken->second] +
                           "\"; a name pattern with {n} keeps them apart";
        } else if (NameTaken(item.output)) {
            item.refusal =
                "it was not written: a file named \"" + item.output + "\" is already there";
        }
        outputs.emplace(output, i);
        plan.push_back(std::move(item));
    }
    return plan;
}

std::size_t OriginalsReplaced(const std::vector<BatchPlanItem>& plan) {
    return std::size_t(std::count_if(plan.begin(), plan.end(), [](const BatchPlanItem& item) {
        return item.replaces_original;
    }));
}

std::uint64_t BatchMemoryBudget() {
    const std::uint64_t limit = GetImageLimits().memory;
    const std::uint64_t available = AvailableNow();
    return available > 0 ? std::min(limit, available) : limit;
}

BatchOutcome RunBatch(const Recipe& recipe, const BatchSettings& settings,
                      const BatchCallbacks& callbacks) {
    BatchOutcome outcome;
    // A quarter of the memory keeps buffers the pictures gave back for the next ones, the rest
    // holds the pictures in hand.
    const std::uint64_t budget = BatchMemoryBudget();
    const ScopedBufferReuse reuse(budget / 4);
    Run run(recipe, settings, callbacks, budget - budget / 4);
    if (const std::string problem = BatchProblem(settings); !problem.empty()) {
        for (const std::string& file : settings.files)
            outcome.failures.push_back({file, {}, false, false, problem, {}});
        return outcome;
    }
    run.plan = PlanBatch(settings);
    run.results.resize(run.plan.size());
    run.reached.resize(run.plan.size(), 0);
    const unsigned cores = CoresToRunOn();
    const std::size_t workers =
        std::min<std::size_t>(settings.threads > 0 ? settings.threads : cores, run.plan.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < workers; ++i)
        threads.emplace_back([&run] { run.Work(); });
    run.Work();
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t i = 0; i < run.plan.size(); ++i) {
        BatchFileResult& result = run.results[i];
        if (!run.reached[i]) // cancelled before it was taken
            result = {run.plan[i].input, run.plan[i].output, false, true, {}, {}};
        if (result.written)
            ++outcome.written;
        else if (result.cancelled)
            ++outcome.not_done;
        else
            outcome.failures.push_back(std::move(result));
    }
    outcome.cancelled = outcome.not_done > 0;
    outcome.most_at_once = run.gate.Most();
    return outcome;
}
