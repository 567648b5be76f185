#pragma once

// What went wrong, in words for the "Errors" box: short, without the library's internals.

#include <exception>
#include <string>

namespace platform {

// "it needs more memory than can be had" for an allocation that failed; for an error of the image
// library, "the image library refused it" with the first line of its message; otherwise what().
std::string DescribeError(const std::exception& error);

// The line of an "Errors" box for the exception being handled: "<what> failed: <reason>." or
// "<what> failed for an unknown reason.". Call it inside a catch block.
std::string FailureText(const std::string& what);

} // namespace platform
