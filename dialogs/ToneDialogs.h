#pragma once

// The dialogs of Levels and Curves: Qt layouts of their own, each previewing its operation live
// on the reduced copy of the picture and giving back that operation with the settings shown.

#include "dialogs/EditCommands.h"

ChosenEdit RunLevelsDialog(const EditCommand& command, const cv::Mat& image,
                           const platform::DisplayColours& colours);
ChosenEdit RunCurvesDialog(const EditCommand& command, const cv::Mat& image,
                           const platform::DisplayColours& colours);

// The edits the dialogs give, with their settings bound.
ChosenEdit LevelsEdit(const LevelsSettings& settings);
ChosenEdit CurvesEdit(const CurvesSettings& settings);

// Gamma from the position of its slider, 0..200: 0.1 at 0, 1 at 100, 10 at 200, evenly in its
// logarithm.
double GammaOf(int position);
