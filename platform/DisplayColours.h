#pragma once

// What a window shows, converted from a picture's colour profile to sRGB, the screen's.

#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

namespace platform {

class DisplayColours {
public:
    // Converts nothing: a picture without a profile is taken as sRGB.
    DisplayColours() = default;
    // From the bytes of an ICC profile, relative colorimetric with black-point compensation. A
    // gray profile takes each channel through its tone curve alike, as a gray picture's three
    // channels are equal. A profile that cannot be used, or of other colours, converts nothing.
    // Transforms are kept per profile, so building one again costs nothing.
    explicit DisplayColours(const std::string& icc);

    bool Converts() const { return m_transform != nullptr; }
    // Converts an 8-bit blue-green-red picture in place; any other is left as it is. Safe to
    // call from several threads at once.
    void Apply(cv::Mat& bgr) const;
    // Apply, for a window that converts each region it shows (nothing when it converts nothing).
    std::function<void(cv::Mat&)> Hook() const;

    struct Transform;

private:
    std::shared_ptr<const Transform> m_transform;
};

} // namespace platform
