// Filter menu: blur, noise, lens distortion and edges, each previewed before it is applied.

#include "editor/TarvioDlg.h"

#include "dialogs/ImgPreview.h"

void CTarvioDlg::OnFilterBlur(platform::CommandState*) {
    Previewed("Blur", ImgPreview::MODE_BLUR, kShow, "Blur Image",
              [this](const ImgPreview& dlg, cv::Mat& result) {
                  m_processor.BlurImage(m_image, result, dlg.m_int_param1);
              });
}

void CTarvioDlg::OnFilterNoise(platform::CommandState*) {
    Previewed("Noise", ImgPreview::MODE_NOISE, kShow, "Noise Image",
              [this](const ImgPreview& dlg, cv::Mat& result) {
                  m_processor.AddNoise(m_image, result, dlg.m_int_param1);
              });
}

void CTarvioDlg::OnFilterDistort(platform::CommandState*) {
    Previewed("Distort", ImgPreview::MODE_DISTORT, kShow, "Distort Image",
              [this](const ImgPreview& dlg, cv::Mat& result) {
                  // The distortion reads its source while it writes, so it gets pixels of its own.
                  cv::Mat dst_ = m_image.clone();
                  m_processor.DistortImage(m_image, dst_, dlg.m_real_param1, dlg.m_real_param2,
                                           dlg.m_real_param3);
                  result = dst_;
              });
}

void CTarvioDlg::OnFilterEdge(platform::CommandState*) {
    Previewed("Edge Detection", ImgPreview::MODE_EDGE, kShow, "Image Edge Detection",
              [this](const ImgPreview& dlg, cv::Mat& result) {
                  m_processor.DetectEdges(m_image, result, dlg.m_real_param1, dlg.m_real_param2);
              });
}
