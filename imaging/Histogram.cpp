#include "imaging/ImgProcessor.h"

void ImgProcessor::DrawHistogram(const cv::Mat&, std::vector<cv::Mat>&) {}
