// Files that change under the editor while it reads them, and names beyond plain ASCII.

#include "EditorFixture.h"
#include "loader/ImageLoader.h"
#include "loader/OpenCvDecode.h"

#include <QSlider>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace editor_test;

namespace {

std::string Png(const cv::Mat& image) {
    std::vector<uchar> png;
    cv::imencode(".png", image, png);
    return std::string(png.begin(), png.end());
}

void WriteInPlace(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes beside `path` and renames over it, as a program that saves safely does.
void Replace(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".new";
    WriteInPlace(temporary, bytes);
    std::rename(temporary.c_str(), path.c_str());
}

} // namespace

// Another program rewrites, truncates and replaces the file, now and then by a pipe, while it
// is opened again and again: each Open gives one of the two images, or one "Errors" box that
// says why, and never waits on the pipe.
TEST(EditorHostileFiles, AFileThatChangesWhileItIsOpenedGivesAnImageOrAReason) {
    Pictures pictures;
    const cv::Mat first = Varied(40, 30);
    const cv::Mat second = Varied(64, 48);
    const std::string first_png = Png(first), second_png = Png(second);
    const std::string path = pictures.Path("changing.png");
    const std::string pipe = pictures.Path("pipe");
    WriteInPlace(path, first_png);

    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int step = 0; !stop; ++step) {
            switch (step % 6) {
            case 0:
                WriteInPlace(path, first_png);
                break;
            case 1:
                Replace(path, second_png);
                break;
            case 2:
                WriteInPlace(path, "");
                break;
            case 3:
                WriteInPlace(path, second_png.substr(0, second_png.size() / 2));
                break;
            case 4:
                mkfifo(pipe.c_str(), 0600);
                std::rename(pipe.c_str(), path.c_str());
                break;
            case 5:
                Replace(path, first_png);
                break;
            }
        }
    });
    const char* reasons[] = {"the file is empty", "damaged or incomplete", "not an image",
                             "not a regular file"};
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        for (int attempt = 0; attempt < 100; ++attempt) {
            SCOPED_TRACE(attempt);
            ModalCloser box, extra;
            box.Arm();
            extra.Arm();
            dlg.OpenFile(path);
            platform::testkit::ClearModalActions();
            EXPECT_FALSE(extra.seen) << "one box at most";
            if (box.seen) {
                EXPECT_EQ(box.caption, "Errors");
                const std::string text = box.text.toStdString();
                EXPECT_EQ(text.rfind("Could not open \"" + path + "\" as an image: ", 0), 0u)
                    << text;
                int known = 0;
                for (const char* reason : reasons)
                    known += text.find(reason) != std::string::npos;
                EXPECT_EQ(known, 1) << text;
            } else {
                const cv::Mat& expected = dlg.m_image.cols == first.cols ? first : second;
                ASSERT_EQ(dlg.m_image.size(), expected.size());
                EXPECT_EQ(cv::norm(dlg.m_image, expected, cv::NORM_INF), 0);
            }
        }
    });
    stop = true;
    other.join();
}

// A JPEG cut off anywhere: in its header it is refused with a reason; cut off in its pixels,
// the image library fills in what is missing, the image keeps its size, and a box says so.
TEST(EditorHostileFiles, ACutOffJpegOpensAtItsSizeOrGivesAReason) {
    Pictures pictures;
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", Varied(64, 48), jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::string bytes(jpeg.begin(), jpeg.end());
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        for (const std::size_t length : {std::size_t(3), std::size_t(30), std::size_t(150),
                                         bytes.size() / 2, bytes.size() - 2}) {
            SCOPED_TRACE(length);
            const std::string path = pictures.WriteBytes("cut.jpg", bytes.substr(0, length));
            ModalCloser box, extra;
            box.Arm();
            extra.Arm();
            dlg.OpenFile(path);
            platform::testkit::ClearModalActions();
            EXPECT_FALSE(extra.seen);
            ASSERT_TRUE(box.seen);
            if (box.caption == "Errors") {
                EXPECT_TRUE(box.text.contains("damaged or incomplete") ||
                            box.text.contains("not an image"))
                    << box.text.toStdString();
            } else {
                EXPECT_EQ(box.caption, "Tarvio");
                EXPECT_TRUE(box.text.contains("part of the picture is missing"))
                    << box.text.toStdString();
                EXPECT_EQ(dlg.m_path, path);
                EXPECT_EQ(dlg.m_image.size(), cv::Size(64, 48));
            }
        }
        EXPECT_TRUE(dlg.m_loaded) << "cut off in its pixels, it opens";
    });
}

// Spaces and letters beyond ASCII in folder and file names: shown, opened and saved as they are,
// and named so in an "Errors" box.
TEST(EditorHostileFiles, NamesWithSpacesAndLettersBeyondAsciiOpenAndSave) {
    Pictures pictures;
    const std::string folder = pictures.Path("Kuvat ja 写真");
    std::filesystem::create_directory(folder);
    const std::string name = "Ääkköset 日本.png";
    const std::string path = folder + "/" + name;
    const cv::Mat image = Varied(32, 24);
    ASSERT_TRUE(cv::imwrite(path, image));
    const std::string saved = folder + "/Tallennettu kuva ö.png";
    const std::string missing = folder + "/Poissa öljy.png";
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        ASSERT_TRUE(dlg.m_loaded);
        EXPECT_EQ(dlg.m_path, path);
        EXPECT_EQ(dlg.m_file_name, name);
        EXPECT_EQ(cv::norm(dlg.m_image, image, cv::NORM_INF), 0);
        Choose(dlg, ID_VIEW_INFO);
        EXPECT_EQ(dlg.m_info_path.GetWindowText(), path);

        Choose(dlg, ID_ADJUST_INVERT);
        AnswerFileDialog(saved);
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_EQ(cv::norm(cv::imread(saved), dlg.m_image, cv::NORM_INF), 0);
        EXPECT_FALSE(dlg.IsModified());
        EXPECT_EQ(dlg.m_path, saved) << "the picture is now the file written";

        // Gone between choosing and reading.
        std::filesystem::copy_file(path, missing);
        ModalCloser box;
        AnswerFileDialog(missing, [&] {
            std::filesystem::remove(missing);
            box.Arm();
        });
        Choose(dlg, ID_FILE_OPEN);
        EXPECT_TRUE(box.seen);
        EXPECT_TRUE(box.text.contains(QString::fromStdString(missing))) << box.text.toStdString();
        EXPECT_EQ(dlg.m_path, saved);
    });
}

// The image library spills the bytes of some formats into a file of its own in the temporary
// folder, and leaves it there when the decoder fails. Whole or cut in half, opened from a file
// or pasted, no picture leaves anything there.
TEST(EditorHostileFiles, NoDecodeWritesATemporaryFile) {
    Pictures pictures;
    const std::string spill = pictures.Path("spill");
    std::filesystem::create_directory(spill);
    setenv("OPENCV_TEMP_PATH", spill.c_str(), 1); // where the library would put its files
    cv::Mat floats;
    Varied(12, 8).convertTo(floats, CV_32F, 1 / 255.0);
    for (const char* extension : {".pfm", ".hdr", ".exr", ".ras", ".png"}) {
        SCOPED_TRACE(extension);
        std::vector<uchar> encoded;
        ASSERT_TRUE(cv::imencode(
            extension,
            std::string(extension) == ".ras" || std::string(extension) == ".png" ? Varied(12, 8)
                                                                                 : floats,
            encoded));
        const std::string whole(encoded.begin(), encoded.end());
        for (const std::string& bytes : {whole, whole.substr(0, whole.size() / 2)}) {
            const bool complete = bytes.size() == whole.size();
            const LoadedImage opened =
                LoadImageFile(pictures.WriteBytes(std::string("picture") + extension, bytes));
            const LoadedImage pasted = LoadImageBytes(bytes, extension + 1);
            EXPECT_EQ(opened.ok(), complete) << opened.reason;
            EXPECT_EQ(pasted.ok(), opened.ok()) << pasted.reason;
            if (opened.ok() && pasted.ok()) {
                EXPECT_EQ(opened.image.size(), cv::Size(12, 8));
                EXPECT_EQ(cv::norm(opened.image, pasted.image, cv::NORM_INF), 0);
            }
            EXPECT_TRUE(std::filesystem::is_empty(spill));
        }
    }
    // Straight to the library, past the header check: its own size check throws, which is where
    // it would leave its file behind.
    for (std::string bytes :
         {std::string("PF\n2000000 1\n-1.0\n"),
          std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2000000\n")}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(DecodeWithOpenCv(bytes, cv::IMREAD_COLOR), cv::Exception);
        EXPECT_TRUE(std::filesystem::is_empty(spill));
    }
    unsetenv("OPENCV_TEMP_PATH");
}
