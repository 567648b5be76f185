/*
 * Converts 8-bit pictures from the colours of an ICC profile to sRGB with Little CMS. The
 * constructor asks a small shared cache for the profile's transform, built on first need as a
 * Little CMS handle for an RGB profile or a 256-entry table for a gray one. Apply() then takes the
 * path that fits the form it finds. A null transform means that nothing is converted: no profile,
 * an unusable one, or a gray one that changes no level.
 */
#include "platform/DisplayColours.h"

#include <lcms2.h>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// Holds one of two forms: a handle with empty levels, or 256 levels with a null handle. Apply()
// tells them apart by the levels alone.
struct DisplayColours::Transform {
    cmsHTRANSFORM handle = nullptr;
    // For a gray profile: each sample's value on the screen, applied to every channel alike.
    std::vector<std::uint8_t> levels;
    ~Transform() {
        if (handle)
            cmsDeleteTransform(handle);
    }
};

namespace {

// A gray picture is shown with its three channels equal; its profile's tone curve becomes a
// table of 256 levels, which any channel goes through.
std::shared_ptr<DisplayColours::Transform> GrayLevels(cmsHPROFILE source) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM handle =
        cmsCreateTransform(source, TYPE_GRAY_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    cmsCloseProfile(srgb);
    if (!handle)
        return nullptr;
    // Sample i comes out as a triple starting at out[3 * i]: for i = 10 that is out[30] to
    // out[32], with green at out[31].
    std::uint8_t in[256], out[3 * 256];
    for (int i = 0; i < 256; ++i)
        in[i] = std::uint8_t(i);
    cmsDoTransform(handle, in, out, 256);
    cmsDeleteTransform(handle);
    auto transform = std::make_shared<DisplayColours::Transform>();
    transform->levels.resize(256);
    bool identity = true;
    for (int i = 0; i < 256; ++i) {
        transform->levels[std::size_t(i)] = out[3 * i + 1]; // green, near luminance
        identity = identity && out[3 * i + 1] == i;
    }
    // A table that maps each value to itself becomes null, so Converts() is false and Apply()
    // returns at once.
    return identity ? nullptr : transform;
}

std::shared_ptr<const DisplayColours::Transform> Build(const std::string& icc) {
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    if (!source)
        return nullptr;
    std::shared_ptr<DisplayColours::Transform> transform;
    if (cmsGetColorSpace(source) == cmsSigRgbData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        // No cache: the transform is shared between threads.
        cmsHTRANSFORM handle =
            cmsCreateTransform(source, TYPE_BGR_8, srgb, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
        cmsCloseProfile(srgb);
        if (handle) {
            transform = std::make_shared<DisplayColours::Transform>();
            transform->handle = handle;
        }
    } else if (cmsGetColorSpace(source) == cmsSigGrayData) {
        transform = GrayLevels(source);
    }
    cmsCloseProfile(source);
    return transform;
}

// The last few profiles' transforms; a picture is opened, previewed and shown again and again.
std::shared_ptr<const DisplayColours::Transform> Cached(const std::string& icc) {
    static std::mutex mutex;
    static std::list<std::pair<std::string, std::shared_ptr<const DisplayColours::Transform>>>
        cache;
    constexpr std::size_t kKept = 4;
    // Held through Build() as well, so threads asking for the same new profile build it once.
    std::lock_guard lock(mutex);
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == icc) {
            // Splicing moves the node without invalidating the iterator, so it can still be read
            // below.
            cache.splice(cache.begin(), cache, it);
            return it->second;
        }
    }
    auto transform = Build(icc);
    // A null result is kept too, so an unusable profile is not parsed again while it stays listed.
    cache.emplace_front(icc, transform);
    // A fifth entry pushes out the one unused for longest; objects that share its transform keep
    // it alive.
    if (cache.size() > kKept)
        cache.pop_back();
    return transform;
}

} // namespace

DisplayColours::DisplayColours(const std::string& icc) {
    if (!icc.empty())
        m_transform = Cached(icc);
}

void DisplayColours::Apply(cv::Mat& bgr) const {
    if (!m_transform || bgr.empty() || bgr.depth() != CV_8U)
        return;
    if (!m_transform->levels.empty()) {
        const std::uint8_t* levels = m_transform->levels.data();
        for (int y = 0; y < bgr.rows; ++y) {
            std::uint8_t* row = bgr.ptr(y);
            for (int x = 0; x < bgr.channels() * bgr.cols; ++x)
                row[x] = levels[row[x]];
        }
        return;
    }
    if (bgr.type() != CV_8UC3)
        return;
    // Row by row, since the rows of a cv::Mat need not be contiguous.
    for (int y = 0; y < bgr.rows; ++y)
        cmsDoTransform(m_transform->handle, bgr.ptr(y), bgr.ptr(y), cmsUInt32Number(bgr.cols));
}

std::function<void(cv::Mat&)> DisplayColours::Hook() const {
    if (!m_transform)
        return {};
    // Captures a copy of the object, so the hook shares the transform and may outlive its source.
    return [colours = *this](cv::Mat& bgr) { colours.Apply(bgr); };
}

} // namespace platform
