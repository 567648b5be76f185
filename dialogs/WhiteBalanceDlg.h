#pragma once

// White Balance: temperature and tint sliders over a live preview of the reduced copy. A click
// on the preview, or with Pick on the picture itself, makes that point neutral.

#include "dialogs/EditCommands.h"

// The dialog of `command` (whose operation reads the temperature from real1 and the tint from
// real2) on `image`: the chosen settings, or nothing if the user cancelled.
std::optional<PreviewParams> RunWhiteBalance(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours);
