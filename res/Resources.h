#pragma once

// Tarvio's dialog templates, menu, strings and icon, looked up by identifier.

#include "platform/Types.h"

#include <string>

namespace res {

// Throws std::out_of_range for an identifier that names no dialog.
const platform::DialogTemplate& FindDialog(int id);
// The empty string for an identifier that names no string.
std::string LoadString(int id);
// The Qt resource path of an icon, or an empty string.
const char* IconPath(int id);

} // namespace res
