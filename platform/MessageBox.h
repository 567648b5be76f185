#pragma once

#include "platform/Types.h"

#include <string>

class QWidget;

namespace platform {

// Button sets; MB_OK alone is a single OK button.
inline constexpr unsigned MB_YESNO = 0x4;
// Save, Discard and Cancel, for replacing or closing over unsaved work.
inline constexpr unsigned MB_SAVEDISCARDCANCEL = 0x8;
// The third button is the default.
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
// The second button is the default, so Enter picks the harmless answer.
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;

inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDDISCARD = 100;
inline constexpr int IDSAVE = 101;

// Shows a modal message box and waits until it is closed. The type picks the buttons, the
// icon (none without an icon flag) and the default button. Returns the button chosen: IDOK,
// IDYES, IDNO, IDSAVE, IDDISCARD or IDCANCEL. Closing the box by Escape or its close box counts as
// its last button (Cancel or No), or OK for a box with one button.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned type);

// The one box every error reaches the user in: caption "Errors", an error icon, OK.
void ErrorBox(QWidget* owner, const std::string& message);

} // namespace platform
