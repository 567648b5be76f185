#pragma once

// Which files are pictures that Tarvio opens, for the file dialogs and for stepping through a
// folder, without decoding them.

#include <string>
#include <string_view>
#include <vector>

// Every extension of a format that Tarvio reads, in lower case, without the dot; the commonest
// first.
const std::vector<std::string>& PictureExtensions();

// Whether `path` names a picture by its extension alone (any case).
bool HasPictureExtension(std::string_view path);

// Whether `path` is a regular file that Tarvio would read as a picture: by its extension, and,
// where the extension names no picture format, by its first bytes. Never decodes anything.
bool IsPictureFile(const std::string& path);
