#pragma once

// The dialogs of Levels and Curves: Qt layouts of their own, each previewing its row's operation
// live on the reduced copy of the picture and giving back the settings shown (`levels` or
// `curves`), or nothing when cancelled.

#include "dialogs/EditCommands.h"

std::optional<PreviewParams> RunLevelsDialog(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours);
std::optional<PreviewParams> RunCurvesDialog(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours);

// Gamma from the position of its slider, 0..200: 0.1 at 0, 1 at 100, 10 at 200, evenly in its
// logarithm.
double GammaOf(int position);
