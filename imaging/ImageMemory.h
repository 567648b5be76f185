#pragma once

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

// Drops `image`'s reference on a background thread, so that when it was the last one the buffer
// is freed there and not on the caller's (the window's) thread.
void ReleaseLater(cv::Mat image);
