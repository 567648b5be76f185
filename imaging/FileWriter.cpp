#include "imaging/ImgProcessor.h"

bool ImgProcessor::SaveImage(cv::Mat, std::string, int) {
    return false;
}
