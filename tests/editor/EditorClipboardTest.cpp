// The selection on the image, Crop to Selection, and Copy and Paste through the clipboard
// (Qt's own, in-process, on the offscreen platform).

#include "EditorFixture.h"
#include "loader/LoadedImage.h"
#include "platform/ImageConversion.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

using namespace editor_test;

namespace {

// Mouse events for a scroll area go to its viewport, so the drags are sent there. Null if the
// image window is not a scroll area.
QWidget* Viewport() {
    auto* view = qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kImageWindow));
    return view ? view->viewport() : nullptr;
}

// A left-button drag over the image view, in the view's logical pixels.
void Drag(QPoint from, QPoint to) {
    // The pointer moves by way of the midpoint, and the last move and the release share a point,
    // so the selection ends exactly there. The end may lie outside the view.
    QWidget* viewport = Viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

// The image pixel under a view point at the window's zoom and scroll.
cv::Point PixelUnder(QPoint point, const cv::Mat& image) {
    // Works out the expected pixel apart from the editor's own code. Scroll offsets and the scaled
    // point are both in device pixels, then divided by the zoom: at 200 %, scrolled by 100 with a
    // device ratio of 1, x = 37 gives (100 + 37) / 2 = 68.5, so pixel 68. A fitted picture has no
    // scroll to add. Points beyond the picture give the nearest edge pixel.
    auto* view = qobject_cast<QAbstractScrollArea*>(platform::GetWindowHandle(kImageWindow));
    const double zoom = platform::getWindowZoom(kImageWindow);
    const double dpr = view->devicePixelRatioF();
    const bool fitted = platform::isWindowFitted(kImageWindow);
    const double x = ((fitted ? 0 : view->horizontalScrollBar()->value()) + point.x() * dpr) / zoom;
    const double y = ((fitted ? 0 : view->verticalScrollBar()->value()) + point.y() * dpr) / zoom;
    return {std::clamp(int(std::floor(x)), 0, image.cols - 1),
            std::clamp(int(std::floor(y)), 0, image.rows - 1)};
}

// The clipboard is shared by the whole process, so tests clear it where an earlier offer would
// change what Paste finds.
void ClearClipboard() {
    QGuiApplication::clipboard()->clear();
}

void OfferImage(const QImage& image) {
    // The clipboard takes ownership of the data object, here and in the two functions below, so it
    // is not deleted.
    auto* data = new QMimeData;
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
}

void OfferBytes(const std::vector<uchar>& bytes, const char* type) {
    auto* data = new QMimeData;
    // The byte array makes its own copy, so the caller's vector need not outlive the offer.
    data->setData(QString::fromLatin1(type),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

void OfferFile(const std::string& path) {
    auto* data = new QMimeData;
    // A local file URL, the form in which file managers offer copied files.
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QGuiApplication::clipboard()->setMimeData(data);
}

// What the clipboard's PNG holds, as the image library reads it.
cv::Mat ClipboardPng() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return {};
    // The array must outlive the decoding, since the matrix below only wraps its bytes. The
    // constness is cast away because the matrix wants a plain pointer; decoding only reads.
    const QByteArray png = data->data(QStringLiteral("image/png"));
    return cv::imdecode(cv::Mat(1, int(png.size()), CV_8U, const_cast<char*>(png.data())),
                        cv::IMREAD_UNCHANGED);
}

bool Same(const cv::Mat& a, const cv::Mat& b) {
    // Size and type come first because the norm fails on matrices that do not match. Two empty
    // ones of the same type count as the same without asking for it.
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

bool Enabled(const CTarvioDlg& d, int id) {
    return d.GetMenu()->IsItemEnabled(id);
}

} // namespace

// A drag selects from the pixel under the press to the pixel under the release, whatever the
// zoom, clamped to the picture; a click clears it; a picture of another size drops it.
TEST(EditorSelection, DragsMapToImagePixelsAtEveryZoom) {
    Pictures pictures;
    const cv::Mat photo = Varied(1800, 1000);
    const std::string path = pictures.Write("big.png", photo);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        EXPECT_FALSE(Enabled(dlg, ID_IMAGE_CROP));
        EXPECT_FALSE(Enabled(dlg, ID_EDIT_DESELECT));
        for (const int zoom : {ID_VIEW_FIT_WINDOW, ID_VIEW_ACTUAL_PIXELS, ID_VIEW_ZOOM_IN}) {
            Choose(dlg, zoom);
            SCOPED_TRACE(platform::getWindowZoom(kImageWindow));
            const QPoint from(37, 21), to(121, 93);
            Drag(to, from); // backwards gives the same rectangle
            // A rectangle made from two points leaves out the second, so 1 is added to include the
            // pixel under the release. At 200 % with no scroll and a device ratio of 1, (37, 21)
            // is pixel (18, 10) and (121, 93) is (60, 46), which gives 43 x 37 from (18, 10).
            const cv::Point a = PixelUnder(from, photo), b = PixelUnder(to, photo);
            EXPECT_EQ(dlg.Selection(), cv::Rect(a, b + cv::Point(1, 1)));
            EXPECT_TRUE(Enabled(dlg, ID_IMAGE_CROP));
            EXPECT_TRUE(Enabled(dlg, ID_EDIT_DESELECT));
            // The outline shows over the picture.
            const QImage outlined = Shown(kImageWindow);
            Choose(dlg, ID_EDIT_DESELECT);
            EXPECT_NE(Shown(kImageWindow), outlined);
            EXPECT_FALSE(Enabled(dlg, ID_IMAGE_CROP));
        }
        // Zooming in from actual pixels gives 200 %, so the loop did cover a scale above 1.
        EXPECT_EQ(platform::getWindowZoom(kImageWindow), 2);

        Choose(dlg, ID_VIEW_FIT_WINDOW);
        // Ends far outside the view, where the plain arithmetic would give negative pixels. The
        // selection must reach from pixel (0, 0) up to and including the one pressed.
        Drag({50, 40}, {-300, -300});
        const cv::Point corner = PixelUnder({50, 40}, photo);
        EXPECT_EQ(dlg.Selection(), cv::Rect(cv::Point(0, 0), corner + cv::Point(1, 1)))
            << "clamped to the picture";
        // A release one view pixel from the press still counts as a click, so a slight shake of
        // the hand does not leave a tiny selection.
        Drag({60, 60}, {61, 60});
        EXPECT_TRUE(dlg.Selection().empty()) << "a click clears it";

        Choose(dlg, ID_EDIT_SELECT_ALL);
        EXPECT_EQ(dlg.Selection(), cv::Rect(0, 0, 1800, 1000));
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_EQ(dlg.Selection(), cv::Rect(0, 0, 1800, 1000)) << "the same size keeps it";
        dlg.SetSelection({10, 10, 100, 50});
        // The crop leaves 100 x 50 pixels, all of them then selected. Undo brings back 1800 x
        // 1000, where that rectangle would mean something else, so it is dropped and not carried
        // over.
        Choose(dlg, ID_IMAGE_CROP);
        Choose(dlg, ID_EDIT_SELECT_ALL);
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_TRUE(dlg.Selection().empty()) << "another size drops it";
        EXPECT_FALSE(Enabled(dlg, ID_IMAGE_CROP));
    });
}

TEST(EditorSelection, EscapeClearsASelectionAndOnlyThenCloses) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(40, 30));
    CTarvioDlg dlg;
    // The dialog's result tells which way it ended: the first Escape must leave it open, and the
    // second must cancel it.
    const int result = Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_EDIT_SELECT_ALL);
        platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
        EXPECT_TRUE(dlg.Selection().empty());
        EXPECT_TRUE(dlg.GetSafeHwnd()->isVisible()) << "Escape did only that";
        platform::testkit::PressKey(dlg.GetSafeHwnd(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, platform::IDCANCEL);
}

// Crop keeps exactly the selected pixels in a buffer of their own, one step to undo and redo.
TEST(EditorCrop, KeepsTheSelectionAtTheEdgesAndOfOnePixel) {
    Pictures pictures;
    const cv::Mat photo = Varied(64, 48);
    const std::string path = pictures.Write("photo.png", photo);
    // The rectangles touch the top left corner, the right and bottom edges (50 + 14 = 64 and 40 +
    // 8 = 48), the very last pixel, and the whole picture.
    for (const cv::Rect rect : {cv::Rect(0, 0, 10, 7), cv::Rect(50, 40, 14, 8),
                                cv::Rect(63, 47, 1, 1), cv::Rect(0, 0, 64, 48)}) {
        SCOPED_TRACE(std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                     std::to_string(rect.width) + "x" + std::to_string(rect.height));
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, path);
            Choose(dlg, ID_VIEW_HISTORY);
            dlg.SetSelection(rect);
            // Shares the buffer of the picture before the crop and keeps it alive, so the
            // comparison of owners below cannot be fooled by reused memory.
            const cv::Mat before = dlg.m_image;
            Choose(dlg, ID_IMAGE_CROP);
            EXPECT_TRUE(Same(dlg.m_image, photo(rect)));
            // A mere view into the old picture would usually have gaps between its rows. A view of
            // one row or of the whole picture has none, so the owner of the buffer is compared as
            // well.
            EXPECT_TRUE(dlg.m_image.isContinuous());
            EXPECT_NE(dlg.m_image.u, before.u) << "the cropped image owns its pixels";
            EXPECT_EQ(HistoryLines(dlg), std::vector<std::string>{"Crop Image"});
            // Both the image prepared for display and what the window draws must follow the crop,
            // not only the picture itself.
            EXPECT_TRUE(Same(dlg.m_display, Fitted(photo(rect))));
            EXPECT_EQ(Shown(kImageWindow), AsScreen(Fitted(photo(rect))));
            EXPECT_TRUE(dlg.Selection().empty());
            EXPECT_FALSE(Enabled(dlg, ID_IMAGE_CROP));
            EXPECT_EQ(dlg.GetMenu()->FindAction(ID_EDIT_UNDO)->text(), "Undo Crop");
            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_TRUE(Same(dlg.m_image, photo));
            Choose(dlg, ID_EDIT_REDO);
            EXPECT_TRUE(Same(dlg.m_image, photo(rect)));
        });
    }
}

TEST(EditorCopy, PutsTheSelectionOrTheWholePictureOnTheClipboardGrayAsGray) {
    Pictures pictures;
    const cv::Mat photo = Varied(30, 20);
    const std::string path = pictures.Write("photo.png", photo);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        ClearClipboard();
        EXPECT_FALSE(Enabled(dlg, ID_EDIT_PASTE));
        OpenFile(dlg, path);
        Choose(dlg, ID_EDIT_COPY);
        // With nothing selected the whole picture is copied. PNG is lossless, so it must come back
        // identical.
        EXPECT_TRUE(Same(ClipboardPng(), photo));
        EXPECT_TRUE(Enabled(dlg, ID_EDIT_PASTE));
        const Snapshot before = Take(dlg);
        // Compared besides the snapshot, because a copy with equal pixels at another address would
        // pass the snapshot if that looks at contents alone.
        const void* pixels = dlg.m_image.data;
        Choose(dlg, ID_EDIT_COPY);
        EXPECT_EQ(Take(dlg), before) << "copying changes nothing";
        EXPECT_EQ(dlg.m_image.data, pixels);
        EXPECT_FALSE(dlg.IsModified());

        const cv::Rect rect(3, 4, 11, 9);
        dlg.SetSelection(rect);
        Choose(dlg, ID_EDIT_COPY);
        EXPECT_TRUE(Same(ClipboardPng(), photo(rect)));
        // The clipboard also carries the picture as image data for programs that do not ask for
        // PNG; it must show the same selection.
        const QImage image =
            qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
        EXPECT_EQ(image.size(), QSize(11, 9));
        // The selection starts at x = 3, y = 4, which is row 4, column 3 in the matrix. The
        // channels are stored as blue, green, red and are reversed for the colour.
        EXPECT_EQ(image.pixelColor(0, 0),
                  QColor(photo.at<cv::Vec3b>(4, 3)[2], photo.at<cv::Vec3b>(4, 3)[1],
                         photo.at<cv::Vec3b>(4, 3)[0]));

        // Converted before copying, with the selection emptied, so the whole gray picture is
        // offered. It must stay at one channel, which the unchanged decoding in the helper lets
        // through.
        Choose(dlg, ID_MODE_GRAYSCALE);
        dlg.SetSelection({});
        Choose(dlg, ID_EDIT_COPY);
        const cv::Mat gray = ClipboardPng();
        EXPECT_EQ(gray.channels(), 1);
        EXPECT_TRUE(Same(gray, dlg.m_image));
        EXPECT_TRUE(qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData())
                        .isGrayscale());
    });
}

// Image data and copied files become the current picture, named "Pasted Image", one step
// that Undo takes back with the name it had.
TEST(EditorPaste, ImageDataAndFilesBecomeThePictureAsOneStep) {
    Pictures pictures;
    const cv::Mat photo = Varied(30, 20);
    // Its size differs from the photo's, so the size alone tells which picture is current after
    // Paste, Undo and Redo.
    const cv::Mat other = Varied(17, 23);
    const std::string path = pictures.Write("photo.png", photo);
    const std::string other_path = pictures.Write("other.bmp", other);
    std::vector<uchar> png;
    cv::imencode(".png", other, png);
    // Filled pixel by pixel with the channels swapped to red, green, blue, so the expected result
    // does not lean on the program's own conversion.
    QImage offered(other.cols, other.rows, QImage::Format_RGB888);
    for (int y = 0; y < other.rows; ++y)
        for (int x = 0; x < other.cols; ++x) {
            const cv::Vec3b p = other.at<cv::Vec3b>(y, x);
            offered.setPixelColor(x, y, QColor(p[2], p[1], p[0]));
        }
    // The offers refer to the local pictures and paths by reference and are only called while
    // these are alive.
    const std::pair<const char*, std::function<void()>> offers[] = {
        {"image data", [&] { OfferImage(offered); }},
        {"PNG", [&] { OfferBytes(png, "image/png"); }},
        {"file", [&] { OfferFile(other_path); }},
    };
    for (const auto& entry : offers) {
        // A lambda may not capture a structured binding here.
        const std::function<void()>& offer = entry.second;
        SCOPED_TRACE(entry.first);
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            // Emptied in every round, or the offer before would still be there and Paste would not
            // start disabled.
            ClearClipboard();
            OpenFile(dlg, path);
            Choose(dlg, ID_VIEW_HISTORY);
            EXPECT_FALSE(Enabled(dlg, ID_EDIT_PASTE));
            offer();
            ASSERT_TRUE(Enabled(dlg, ID_EDIT_PASTE));
            // The photo is gray when the paste comes, so Paste has to set the colour mode anew,
            // and Undo has to bring back the gray mode along with the picture.
            Choose(dlg, ID_MODE_GRAYSCALE);
            Choose(dlg, ID_EDIT_PASTE);
            EXPECT_TRUE(Same(dlg.m_image, other));
            EXPECT_TRUE(dlg.m_mode_bgr);
            EXPECT_FALSE(dlg.m_mode_gray);
            EXPECT_EQ(Shown(kImageWindow), AsScreen(Fitted(other)));
            EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Pasted Image[*] \u2013 Tarvio");
            // The information is shown only to read its fields, and the same command hides it
            // again further down.
            Choose(dlg, ID_VIEW_INFO);
            EXPECT_EQ(dlg.m_info_path.GetWindowText(), "Pasted Image");
            EXPECT_EQ(dlg.m_info_width.GetWindowText(), "17");
            Choose(dlg, ID_VIEW_INFO);
            EXPECT_EQ(HistoryLines(dlg),
                      (std::vector<std::string>{"Graysacle Image", "Paste Image"}));

            // A single Undo must restore the gray photo and its file name together; a paste
            // recorded in two steps would stop halfway.
            Choose(dlg, ID_EDIT_UNDO);
            EXPECT_TRUE(dlg.m_mode_gray);
            EXPECT_EQ(dlg.m_image.size(), photo.size());
            EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "photo.png[*] \u2013 Tarvio");
            Choose(dlg, ID_EDIT_REDO);
            EXPECT_TRUE(Same(dlg.m_image, other));
            // The name belongs to the step, so Redo brings back the pasted title with the picture.
            EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Pasted Image[*] \u2013 Tarvio");
        });
    }
}

TEST(EditorPaste, IntoAnEmptyEditorStartsThePicture) {
    const cv::Mat other = Varied(17, 23);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        std::vector<uchar> png;
        cv::imencode(".png", other, png);
        // No file has been opened, so the paste itself has to put the editor into the loaded state
        // and enable Save.
        OfferBytes(png, "image/png");
        Choose(dlg, ID_EDIT_PASTE);
        EXPECT_TRUE(dlg.m_loaded);
        EXPECT_TRUE(Same(dlg.m_image, other));
        EXPECT_TRUE(Enabled(dlg, ID_FILE_SAVE));
        EXPECT_FALSE(Enabled(dlg, ID_EDIT_UNDO)) << "nothing to go back to";
        EXPECT_EQ(dlg.GetSafeHwnd()->windowTitle(), "Pasted Image[*] \u2013 Tarvio");
        ClearClipboard();
    });
}

// The loader's limits hold for pasted pictures: one "Errors" box, and nothing changes.
TEST(EditorPaste, TooLargeIsRefusedAndNothingChanges) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(30, 20));
    const cv::Mat large = Varied(400, 300); // beyond what a megabyte holds
    std::vector<uchar> png;
    cv::imencode(".png", large, png);
    const std::string large_path = pictures.Write("large.png", large);
    const QImage image = platform::ToQImage(large);
    // The limits hold for the whole process, so they are kept here and put back after each
    // attempt; otherwise later tests would run with the small ones.
    const ImageLimits saved = GetImageLimits();
    const std::pair<const char*, std::function<void()>> offers[] = {
        {"image data", [&] { OfferImage(image); }},
        {"PNG", [&] { OfferBytes(png, "image/png"); }},
        {"file", [&] { OfferFile(large_path); }},
    };
    for (const auto& entry : offers) {
        // A lambda may not capture a structured binding here.
        const std::function<void()>& offer = entry.second;
        SCOPED_TRACE(entry.first);
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, path);
            offer();
            // Taken after the offer, so any difference found later comes from the paste alone.
            const Snapshot before = Take(dlg);
            // Lowered only around the paste, after the small photo was opened under the usual
            // limits.
            SetImageLimits(LimitsFor(1000 * 1000));
            const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_EDIT_PASTE); });
            SetImageLimits(saved);
            EXPECT_TRUE(box.text.startsWith("Could not paste "));
            EXPECT_TRUE(box.text.contains("the image is too large")) << box.text.toStdString();
            EXPECT_EQ(Take(dlg), before);
            // The refused paste must not leave a step behind, or Undo would be enabled with
            // nothing to take back.
            EXPECT_FALSE(Enabled(dlg, ID_EDIT_UNDO));
            ClearClipboard();
        });
    }
}

// What the clipboard says is data, never a name: a MIME type that reads as a path makes no file
// anywhere, and the bytes are pasted as they are.
TEST(EditorPaste, ATypeThatReadsAsAPathMakesNoFile) {
    Pictures pictures;
    const cv::Mat other = Varied(17, 23);
    std::vector<uchar> png;
    cv::imencode(".png", other, png);
    // An empty folder to watch: whatever appears in it can only come from the paste.
    const std::filesystem::path folder = std::filesystem::path(pictures.Path("target"));
    std::filesystem::create_directory(folder);
    const std::filesystem::path temporary = QDir::tempPath().toStdString();
    // The part after "image/" is the way from the temporary folder to the target. Were it used as
    // a file name there, name.desktop would land in the watched folder.
    const std::string type =
        "image/" + std::filesystem::relative(folder, temporary).string() + "/name.desktop";
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // The type names no picture format, so the PNG must be recognised by its bytes.
        OfferBytes(png, type.c_str());
        ASSERT_TRUE(Enabled(dlg, ID_EDIT_PASTE));
        Choose(dlg, ID_EDIT_PASTE);
        EXPECT_TRUE(Same(dlg.m_image, other));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        ClearClipboard();
    });
}

// A copied path that names no file says why, as Open does, and changes nothing.
TEST(EditorPaste, ACopiedPathThatIsNoFileSaysWhy) {
    Pictures pictures;
    const std::string photo = pictures.Write("photo.png", Varied(30, 20));
    const std::string fifo = pictures.Path("pipe.png");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. The kind
    // of file must be found out before it is opened, or the test would hang. /dev/zero in the list
    // below never ends, so it cannot be read to the end either.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Named like a picture, as the pipe is, so the extension cannot be the ground for refusing it.
    const std::string folder = pictures.Path("folder.png");
    std::filesystem::create_directory(folder);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {pictures.Path("missing.png"), "the file does not exist"},
        {folder, "it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, photo);
            OfferFile(c.path);
            // Paste is offered for any copied path, even one that cannot be read; the reason is
            // given only when it is chosen.
            ASSERT_TRUE(Enabled(dlg, ID_EDIT_PASTE));
            const Snapshot before = Take(dlg);
            const ModalCloser box = OneErrorsBox([&] { Choose(dlg, ID_EDIT_PASTE); });
            // The whole message is compared, so the path and the reason must both be right, and
            // the reason must be the one for this kind of file.
            EXPECT_EQ(box.text.toStdString(),
                      "Could not paste \"" + c.path + "\" as an image: " + c.reason + ".");
            EXPECT_EQ(Take(dlg), before);
            ClearClipboard();
        });
    }
}

// Edit > Selection Ratio holds a drawn selection to its ratio at the fit, 100 % and 200 %,
// reshapes the selection there is about its centre, and Portrait turns it; Select Size types
// one exactly.
TEST(EditorSelection, RatioFromTheMenuAndSizeTyped) {
    Pictures pictures;
    const cv::Mat photo = Varied(1800, 1000);
    const std::string path = pictures.Write("big.png", photo);
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        // Free is the ratio at the start. Choosing another moves the check mark, so only one of
        // the two is marked.
        EXPECT_TRUE(dlg.GetMenu()->IsItemChecked(ID_EDIT_RATIO_FREE));
        Choose(dlg, ID_EDIT_RATIO_3_2);
        EXPECT_TRUE(dlg.GetMenu()->IsItemChecked(ID_EDIT_RATIO_3_2));
        EXPECT_FALSE(dlg.GetMenu()->IsItemChecked(ID_EDIT_RATIO_FREE));
        for (const int zoom : {ID_VIEW_FIT_WINDOW, ID_VIEW_ACTUAL_PIXELS, ID_VIEW_ZOOM_IN}) {
            Choose(dlg, zoom);
            SCOPED_TRACE(platform::getWindowZoom(kImageWindow));
            Choose(dlg, ID_EDIT_DESELECT);
            // The drag is 120 x 30 view pixels, far from 3:2, so the ratio has to change one of
            // the sides. The pressed corner stays where it is.
            Drag({30, 30}, {150, 60});
            const cv::Rect r = dlg.Selection();
            EXPECT_EQ(r.tl(), PixelUnder({30, 30}, photo));
            // Sides are whole pixels. A height rounded by half a pixel shifts 1.5 times the height
            // by 0.75, so a difference of up to 1 is allowed.
            EXPECT_LE(std::abs(r.width - 1.5 * r.height), 1.0) << r;
        }
        Choose(dlg, ID_VIEW_FIT_WINDOW);
        // A square from 100 to 500 in both directions, with its centre at 300, which the check
        // below expects to stay.
        dlg.SetSelection({100, 100, 400, 400});
        Choose(dlg, ID_EDIT_RATIO_16_9);
        const cv::Rect wide = dlg.Selection();
        // Multiplied crosswise to stay in whole numbers: 400 x 225 would give 3600 on both sides.
        // The 16 allowed is one pixel of height.
        EXPECT_LE(std::abs(wide.width * 9 - wide.height * 16), 16) << wide;
        EXPECT_LE(std::abs((wide.x + wide.width / 2) - 300), 1) << "about its centre";
        Choose(dlg, ID_EDIT_RATIO_PORTRAIT);
        EXPECT_TRUE(dlg.GetMenu()->IsItemChecked(ID_EDIT_RATIO_PORTRAIT));
        const cv::Rect tall = dlg.Selection();
        // The same check with the sides exchanged, since Portrait makes 16:9 into 9:16.
        EXPECT_LE(std::abs(tall.height * 9 - tall.width * 16), 16) << tall;
        Choose(dlg, ID_EDIT_RATIO_ORIGINAL);
        const cv::Rect original = dlg.Selection();
        // Portrait is still on, so the picture's own 1800:1000 becomes 1000:1800 and the selection
        // is taller than wide. The 1800 allowed is one pixel of width.
        EXPECT_LE(std::abs(original.width * 1800 - original.height * 1000), 1800) << "turned";
        Choose(dlg, ID_EDIT_RATIO_FREE);
        EXPECT_EQ(dlg.Selection(), original) << "Free keeps it as it is";

        // Queued before the command because the dialog is modal. The boxes are found by their
        // object names, so renaming them in the dialog breaks this test.
        OnNextModal([](QWidget* w) {
            auto* width = w->findChild<QSpinBox*>(QStringLiteral("width"));
            auto* height = w->findChild<QSpinBox*>(QStringLiteral("height"));
            width->setValue(1372);
            height->setValue(682);
            w->findChild<QSpinBox*>(QStringLiteral("x"))->setValue(5);
            w->findChild<QSpinBox*>(QStringLiteral("y"))->setValue(7);
            w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        Choose(dlg, ID_EDIT_SELECT_SIZE);
        // The rectangle ends at 5 + 1372 = 1377 and 7 + 682 = 689, inside the 1800 x 1000 picture,
        // so nothing needs clamping. With the ratio at Free, the typed sides must be taken
        // exactly.
        EXPECT_EQ(dlg.Selection(), cv::Rect(5, 7, 1372, 682));
    });
}
