#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>

// Memory for full-size images. A fresh 24-megapixel buffer costs more in page faults than most
// operations spend computing into it, and giving it back costs as much again; huge pages make
// both a few milliseconds.

// Makes every cv::Mat from now on come from Tarvio's allocator: buffers of a few MiB and more
// are mapped on their own and asked to be backed by huge pages, smaller ones come from malloc as
// OpenCV's own allocator gives them. Safe to call more than once, from the main thread before
// images are shared across threads. Under the address sanitizer it changes nothing, so that
// every buffer keeps its bounds checks.
void UseImageAllocator();

// While one lasts, large buffers given back are kept, up to `bytes` in all, and handed out again
// for buffers of their size, instead of being unmapped and mapped afresh: for work that makes
// many pictures of one size one after another on several threads, whose page faults and
// mappings would otherwise take much of its time. What is kept goes when the last one ends.
class ScopedBufferReuse {
public:
    explicit ScopedBufferReuse(std::uint64_t bytes);
    ~ScopedBufferReuse();
    ScopedBufferReuse(const ScopedBufferReuse&) = delete;
    ScopedBufferReuse& operator=(const ScopedBufferReuse&) = delete;
};

// Drops `image`'s reference on a background thread, so that when it was the last one the buffer
// is freed there and not on the caller's (the window's) thread.
void ReleaseLater(cv::Mat image);
