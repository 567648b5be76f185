#include "platform/ErrorText.h"

#include <new>
#include <opencv2/core.hpp>

namespace platform {

namespace {

// The first line of the library's message, without its trailing colon: the rest is the
// failed check, which means nothing to a user.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // Multi-line messages quote each line with "> ".
    line.erase(0, line.find_first_not_of("> "));
    while (!line.empty() && (line.back() == ':' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

std::string DescribeError(const std::exception& error) {
    constexpr const char* kNoMemory = "it needs more memory than can be had";
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return kNoMemory;
    if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&error)) {
        if (cv_error->code == cv::Error::StsNoMem)
            return kNoMemory;
        const std::string line = FirstLine(cv_error->err);
        return "the image library refused it" + (line.empty() ? "" : " (" + line + ")");
    }
    return error.what();
}

std::string FailureText(const std::string& what) {
    try {
        throw;
    } catch (const std::exception& e) {
        return what + " failed: " + DescribeError(e) + ".";
    } catch (...) {
        return what + " failed for an unknown reason.";
    }
}

} // namespace platform
