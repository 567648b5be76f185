#pragma once

#include "platform/Types.h"

#include <string>

class QWidget;

namespace platform {

// Shows a modal message box with an OK button and waits until it is closed. The type picks
// the icon (MB_OK alone: none). Returns IDOK.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type);

} // namespace platform
