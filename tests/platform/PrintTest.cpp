// Printing a picture: its place on the page, and the page as a PDF holds it.

#include "platform/Print.h"

#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a shell command and returns what it wrote to standard output. The exit status is dropped,
// and a pipe that cannot be opened gives an empty string.
std::string Output(const std::string& command) {
    std::string out;
    // pclose as the deleter closes the pipe on every way out.
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 256> buffer{};
    // fgets stops at a newline or a full buffer, so a long line arrives in pieces and is joined
    // here.
    while (fgets(buffer.data(), int(buffer.size()), pipe.get()))
        out += buffer.data();
    return out;
}

} // namespace

TEST(PrintLayout, FittedTurnedWhereThatIsLargerAndCentred) {
    struct Case {
        const char* name;
        QSize picture;
        QRectF area;
        bool turned;
        QRectF target;
    };
    // For 200 x 100 on 400 x 600, upright gives 400 x 200 but turned gives 300 x 600, which is
    // larger; the 100 spare columns are halved, so x is 50. The target is the rectangle after
    // turning. A square gains nothing by turning and stays upright.
    const Case cases[] = {
        {"tall on tall", {100, 200}, {0, 0, 400, 600}, false, {50, 0, 300, 600}},
        {"wide on tall, turned", {200, 100}, {0, 0, 400, 600}, true, {50, 0, 300, 600}},
        {"wide on wide", {300, 100}, {10, 20, 600, 400}, false, {10, 120, 600, 200}},
        {"square, never turned", {50, 50}, {0, 0, 400, 600}, false, {0, 100, 400, 400}},
        {"small, enlarged to the area", {2, 1}, {0, 0, 100, 100}, false, {0, 25, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::PrintLayout layout = platform::LayOutPrint(c.picture, c.area);
        EXPECT_EQ(layout.turned, c.turned);
        EXPECT_NEAR(layout.target.x(), c.target.x(), 1e-6);
        EXPECT_NEAR(layout.target.y(), c.target.y(), 1e-6);
        EXPECT_NEAR(layout.target.width(), c.target.width(), 1e-6);
        EXPECT_NEAR(layout.target.height(), c.target.height(), 1e-6);
    }
}

// Needs the command-line tools pdfimages and pdfinfo. The file is read while the printer object
// still lives, so PrintPicture must have finished it on return.
TEST(PrintPicture, APdfOfOnePageHoldingThePictureAtItsOwnSize) {
    QTemporaryDir dir;
    for (const QSize size : {QSize(640, 360), QSize(120, 300)}) {
        SCOPED_TRACE(size.width());
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        QImage picture(size, QImage::Format_RGB888);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        ASSERT_TRUE(platform::PrintPicture(printer, picture));

        // pdfimages -list: two lines of heading, then one line per image: page, number, type,
        // width, height.
        std::istringstream lines(Output("pdfimages -list '" + pdf.toStdString() + "' 2>&1"));
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        // Error text is folded into the output, so a failing tool shows up here too, before
        // rows[2] is read.
        ASSERT_EQ(rows.size(), 3u) << "one image";
        std::istringstream row(rows[2]);
        int page = 0, number = 0, width = 0, height = 0;
        std::string type;
        row >> page >> number >> type >> width >> height;
        EXPECT_EQ(page, 1);
        // A picture resampled for the page, or stored turned, would give other numbers.
        EXPECT_EQ(width, size.width());
        EXPECT_EQ(height, size.height());
        EXPECT_EQ(Output("pdfinfo '" + pdf.toStdString() + "' | grep '^Pages:'"),
                  "Pages:           1\n");
    }
}
