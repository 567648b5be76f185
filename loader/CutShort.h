#pragma once

// Whether a JPEG or PNG file ends before its picture does. The image library fills in what a cut
// file lacks and says nothing, so the stream's own structure is checked: a JPEG must reach its
// end marker (not one inside a segment it skips, such as a thumbnail), a PNG its IEND chunk, with
// every chunk before it whole.

#include <string_view>

// False for other formats.
bool CutShort(std::string_view bytes);

// What the user is told of a file that CutShort finds cut.
inline constexpr const char* kEndsEarlyWarning =
    "the file ends early, so part of the picture is missing; what could be decoded is shown";
