#include "imaging/ImageMemory.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <opencv2/core.hpp>
#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// From here on a buffer gets a mapping of its own: a few huge pages, and below that malloc's
// own pools serve better.
constexpr std::size_t kLarge = std::size_t(4) << 20;

// Large buffers given back while ScopedBufferReuse lasts, by their mapped size, for the next
// allocation of that size: a picture after another of its size then takes no page faults, and
// no thread waits on another's mapping or unmapping.
struct Reuse {
    std::mutex mutex;
    std::multimap<std::size_t, uchar*> kept; // guarded by mutex
    std::uint64_t kept_bytes = 0;            // guarded by mutex
    std::uint64_t cap = 0;                   // guarded by mutex; 0: nothing is kept
    int scopes = 0;                          // guarded by mutex
};

Reuse& Reused() {
    static Reuse* const reuse = new Reuse; // outlives every buffer
    return *reuse;
}

// OpenCV's standard allocator, but for large buffers: a mapping aligned to the huge page, with
// MADV_HUGEPAGE, so the kernel faults it in 2 MiB at a time and unmaps it as fast. The
// allocator's own flag word tells the buffers apart, since deallocate sees only the UMatData.
class ImageAllocator final : public cv::MatAllocator {
public:
    static constexpr int kMapped = 1;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step,
                           cv::AccessFlag, cv::UMatUsageFlags) const override {
        std::size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP) {
                    CV_Assert(total <= step[i]);
                    total = step[i];
                } else {
                    step[i] = total;
                }
            }
            total *= std::size_t(sizes[i]);
        }
        uchar* data = static_cast<uchar*>(data0);
        bool mapped = false;
        if (!data && total >= kLarge) {
            data = Map(total);
            mapped = data != nullptr;
        }
        if (!data)
            data = static_cast<uchar*>(cv::fastMalloc(total));
        cv::UMatData* u = new cv::UMatData(this);
        u->data = u->origdata = data;
        u->size = total;
        if (data0)
            u->flags |= cv::UMatData::USER_ALLOCATED;
        u->allocatorFlags_ = mapped ? kMapped : 0;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0);
        CV_Assert(u->refcount == 0);
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
            if (u->allocatorFlags_ == kMapped)
                Unmap(u->origdata, Rounded(u->size));
            else
                cv::fastFree(u->origdata);
            u->origdata = nullptr;
        }
        delete u;
    }

private:
    static std::size_t Rounded(std::size_t n) {
        return (n + kHugePage - 1) / kHugePage * kHugePage;
    }

    static void Unmap(uchar* data, std::size_t size) {
        {
            Reuse& reuse = Reused();
            const std::lock_guard lock(reuse.mutex);
            if (reuse.kept_bytes + size <= reuse.cap) {
                reuse.kept.emplace(size, data);
                reuse.kept_bytes += size;
                return;
            }
        }
        munmap(data, size);
    }

    // A mapping of whole huge pages on a huge-page boundary; nullptr when none can be had, and
    // malloc is asked instead.
    static uchar* Map(std::size_t n) {
        const std::size_t size = Rounded(n);
        {
            Reuse& reuse = Reused();
            const std::lock_guard lock(reuse.mutex);
            if (const auto kept = reuse.kept.find(size); kept != reuse.kept.end()) {
                uchar* data = kept->second;
                reuse.kept.erase(kept);
                reuse.kept_bytes -= size;
                return data;
            }
        }
        void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // Trim the mapping to the aligned span.
        auto* base = static_cast<uchar*>(p);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
        const std::size_t head = (kHugePage - at % kHugePage) % kHugePage;
        if (head)
            munmap(base, head);
        munmap(base + head + size, kHugePage - head);
        madvise(base + head, size, MADV_HUGEPAGE); // advice only: small pages work too
        return base + head;
    }
};

// One thread that drops the references it is given, oldest first. It and its queue live as
// long as the process, so nothing waits on it at exit.
class Releaser {
public:
    Releaser() {
        std::thread([this] { Run(); }).detach();
    }

    void Add(cv::Mat image) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_queue.push_back(std::move(image));
        }
        m_wake.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            cv::Mat image = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            image.release();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<cv::Mat> m_queue;
};

} // namespace

// Under the address sanitizer every buffer stays with malloc, whose bounds it checks.
#if defined(__SANITIZE_ADDRESS__)
#define TARVIO_MALLOC_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIO_MALLOC_ONLY 1
#endif
#endif

void UseImageAllocator() {
#ifndef TARVIO_MALLOC_ONLY
    static ImageAllocator* const allocator = [] {
        auto* a = new ImageAllocator;
        cv::Mat::setDefaultAllocator(a);
        return a;
    }();
    (void)allocator;
#endif
}

ScopedBufferReuse::ScopedBufferReuse(std::uint64_t bytes) {
    Reuse& reuse = Reused();
    const std::lock_guard lock(reuse.mutex);
    ++reuse.scopes;
    reuse.cap = std::max(reuse.cap, bytes);
}

ScopedBufferReuse::~ScopedBufferReuse() {
    std::multimap<std::size_t, uchar*> kept;
    {
        Reuse& reuse = Reused();
        const std::lock_guard lock(reuse.mutex);
        if (--reuse.scopes > 0)
            return;
        reuse.cap = 0;
        reuse.kept_bytes = 0;
        kept.swap(reuse.kept);
    }
    for (const auto& [size, data] : kept)
        munmap(data, size);
}

void ReleaseLater(cv::Mat image) {
    if (image.empty())
        return;
    static Releaser* const releaser = new Releaser;
    releaser->Add(std::move(image));
}
