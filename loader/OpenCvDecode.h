#pragma once

// The image library's decoders, reached only through here: which files one of them would claim,
// and decoding a whole file's bytes without any temporary file on disk.

#include <opencv2/core/mat.hpp>
#include <string>
#include <string_view>

// Whether the first bytes are a signature that one of the library's decoders claims (a loose
// match: every file such a decoder takes, and some it refuses). Such a file is decoded only when
// its header was read whole first.
bool ClaimedByOpenCv(std::string_view bytes);

// Decodes `bytes` with the given imread flags. Some of the library's decoders read only from a
// file, and the library would spill such bytes into a file of its own in the temporary folder,
// left there on an error: those are handed a file with no name, in memory, instead. `bytes` may
// be released on the way (then it is left empty). Throws what the library throws.
cv::Mat DecodeWithOpenCv(std::string& bytes, int flags);
