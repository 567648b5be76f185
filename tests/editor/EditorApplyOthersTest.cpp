// File > Apply to Other Pictures: its dialog, the question before originals are replaced, the
// report, and the editor's own picture left as it was.

#include "EditorFixture.h"

#include "batch/ApplyDialog.h"
#include "batch/Recipe.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <filesystem>

using namespace editor_test;
namespace fs = std::filesystem;

namespace {

// Runs the editor's own dialogs without a user. Each dialog is a modal that blocks the command
// that opened it, so a test first queues one action per expected dialog, in the order they will
// appear, and only then chooses the menu command. The queued actions fill the controls, press
// buttons and copy what the dialogs say into variables of the test, which checks them once the
// command has returned. The written files are compared with the same edits made directly on the
// source pictures. The last test needs no editor: it checks the report's text from hand-made
// outcomes.
class EditorApplyOthers : public ::testing::Test {
protected:
    // Settings outlast a dialog, so they are emptied before each test; otherwise choices stored by
    // an earlier run could decide what the dialog starts with.
    void SetUp() override { QSettings().clear(); }
};

// What the next Apply to Other Pictures dialog is given, by the controls a user would use.
struct Filled {
    std::vector<std::string> pictures;
    std::string output;
    std::string format = "png"; // by its extension; "" for each picture's own
    std::string recipe_file;    // chosen instead of the picture's edits when not empty
    std::string pattern;        // left as it is when empty
};

Filled Fill(std::vector<std::string> pictures, std::string output, std::string format = "png",
            std::string recipe_file = "", std::string pattern = "") {
    Filled filled;
    filled.pictures = std::move(pictures);
    filled.output = std::move(output);
    filled.format = std::move(format);
    filled.recipe_file = std::move(recipe_file);
    filled.pattern = std::move(pattern);
    return filled;
}

// Fills the dialog and presses OK; `note` gets what the dialog says if it stays open, and
// Cancel then closes it.
void FillApplyDialog(const Filled& filled, QString* note = nullptr) {
    // The action runs later, when the command opens the dialog. By then the temporary that callers
    // pass as `filled` is gone, so it is captured by value; `note` is only a pointer, and what it
    // points to must live until the command returns.
    OnNextModal([filled, note](QWidget* w) {
        auto* dialog = dynamic_cast<ApplyDialog*>(w);
        ASSERT_NE(dialog, nullptr) << "expected Apply to Other Pictures";
        EXPECT_EQ(w->windowTitle(), "Apply to Other Pictures");
        dialog->AddPictures(filled.pictures);
        w->findChild<QLineEdit*>("output")->setText(QString::fromStdString(filled.output));
        auto* format = w->findChild<QComboBox*>("format");
        // The lookup is by the item's data, not its visible text. An extension the list lacks
        // gives index -1, which leaves the box with nothing selected.
        format->setCurrentIndex(format->findData(QString::fromStdString(filled.format)));
        if (!filled.recipe_file.empty()) {
            w->findChild<QRadioButton*>("use_file")->setChecked(true);
            w->findChild<QLineEdit*>("recipe_file")
                ->setText(QString::fromStdString(filled.recipe_file));
        }
        if (!filled.pattern.empty())
            w->findChild<QLineEdit*>("pattern")->setText(QString::fromStdString(filled.pattern));
        auto* buttons = w->findChild<QDialogButtonBox*>();
        buttons->button(QDialogButtonBox::Ok)->click();
        // An accepted dialog is already hidden when click() returns, so one still visible has
        // refused the choice. It must then be cancelled, or its modal loop would go on and the
        // command would never return.
        if (w->isVisible()) {
            if (note)
                *note = w->findChild<QLabel*>("note")->text();
            buttons->button(QDialogButtonBox::Cancel)->click();
        }
    });
}

// The report's two parts, once it has shown; closed with OK.
struct Report {
    QString summary, failures;
    bool seen = false;
};
// Only queues the reading: `report` is filled when the dialog appears, so it must outlive the
// command. If no report comes, `seen` stays false.
void ReadReport(Report& report) {
    OnNextModal([&report](QWidget* w) {
        report.seen = true;
        EXPECT_EQ(w->windowTitle(), "Apply to Other Pictures");
        report.summary = w->findChild<QLabel*>("summary")->text();
        // The list of failures is looked up as optional; without it `failures` stays empty.
        if (auto* failures = w->findChild<QPlainTextEdit*>("failures"))
            report.failures = failures->toPlainText();
        w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
}

// Unchanged, so that channels and depth are compared as the file stores them. A file that cannot
// be read gives an empty picture, which the callers' size or norm checks catch.
cv::Mat Read(const std::string& path) {
    return cv::imread(path, cv::IMREAD_UNCHANGED);
}

} // namespace

TEST_F(EditorApplyOthers, ThePicturesEditsAreMadeOnTheOthersAndTheEditorStaysAsItWas) {
    Pictures pictures;
    const std::string own = pictures.Write("own.png", Varied(40, 30));
    const std::string a = pictures.Write("a.png", Varied(24, 16));
    const std::string b = pictures.Write("b.bmp", Varied(16, 24));
    const std::string broken = pictures.WriteBytes("broken.png", "not a picture");
    fs::create_directory(pictures.Path("out"));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_APPLY_OTHERS)) << "a recipe file will do";
        OpenFile(dlg, own);
        Choose(dlg, ID_ADJUST_INVERT);
        Choose(dlg, ID_IMAGE_FLIP_HORIZONTAL);
        // Taken after the two edits, so that equality later shows that the batch neither undid
        // them nor added to them.
        const Snapshot before = Take(dlg);
        // The broken file stands between the good ones: `b` is written only if the batch goes on
        // after a failure.
        FillApplyDialog(Fill({a, broken, b}, pictures.Path("out")));
        Report report;
        ReadReport(report);
        Choose(dlg, ID_FILE_APPLY_OTHERS);
        ASSERT_TRUE(report.seen);
        EXPECT_EQ(report.summary.toStdString(),
                  "2 of 3 pictures were written into \"" + pictures.Path("out") + "\".");
        EXPECT_TRUE(report.failures.startsWith(
            QString::fromStdString("1 failed:\n" + broken + ": it could not be opened: ")))
            << report.failures.toStdString();
        EXPECT_EQ(Take(dlg), before) << "the editor's picture, menu and views are as they were";
        EXPECT_TRUE(dlg.IsModified());
        for (const std::string& path : {a, b}) {
            // The expected result makes the same two edits in the same order, straight on the
            // source. PNG is lossless, so not even a difference of 1 is allowed.
            const cv::Mat expected = Applied(Read(path), [](ImgProcessor& p, cv::Mat& m) {
                p.InvertImage(m, m);
                p.FlipImage(m, m, true);
            });
            const cv::Mat written =
                Read(pictures.Path("out/" + fs::path(path).stem().string() + ".png"));
            // Must stop here on a mismatch, since cv::norm throws for pictures of different sizes.
            ASSERT_EQ(written.size(), expected.size()) << path;
            EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0.0) << path;
        }
    });
}

// Writing into the pictures' own folder under their own names is asked about once; No writes
// nothing, Yes replaces them.
TEST_F(EditorApplyOthers, OriginalsAreReplacedOnlyAfterTheQuestion) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        Pictures pictures;
        const std::string own = pictures.Write("own.png", Varied(20, 20));
        const std::string a = pictures.Write("a.png", Varied(24, 16));
        const std::string b = pictures.Write("b.png", Varied(16, 24));
        const std::string a_bytes = ReadAll(a), b_bytes = ReadAll(b);
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            OpenFile(dlg, own);
            Choose(dlg, ID_ADJUST_INVERT);
            // The empty format keeps each picture's own, and the output is the folder they are in,
            // so the targets are the originals themselves.
            FillApplyDialog(Fill({a, b}, fs::path(a).parent_path().string(), ""));
            QString question;
            OnNextModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr) << "expected the question";
                question = box->text();
                EXPECT_TRUE(platform::testkit::ClickButton(w, yes ? "Yes" : "No"));
            });
            // Queued only for Yes. After No there is no report to use the action up, and it would
            // still be pending at the count below.
            Report report;
            if (yes)
                ReadReport(report);
            Choose(dlg, ID_FILE_APPLY_OTHERS);
            EXPECT_TRUE(question.startsWith("2 pictures are to be written over"))
                << question.toStdString();
            EXPECT_EQ(report.seen, yes);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0);
            // A leftover action would otherwise answer a dialog of the next round.
            platform::testkit::ClearModalActions();
            if (!yes) {
                EXPECT_EQ(ReadAll(a), a_bytes);
                EXPECT_EQ(ReadAll(b), b_bytes);
            } else {
                EXPECT_NE(ReadAll(a), a_bytes);
                // `~` flips every bit, which for an 8-bit sample v is 255 - v: 200 becomes 55, as
                // the inversion makes it.
                EXPECT_EQ(cv::norm(Read(a), ~Varied(24, 16), cv::NORM_INF), 0.0);
                EXPECT_EQ(cv::norm(Read(b), ~Varied(16, 24), cv::NORM_INF), 0.0);
            }
        });
    }
}

// OK keeps the dialog open and says why while the choice cannot be run; a recipe file that
// cannot be read is named with the line of its fault.
TEST_F(EditorApplyOthers, TheDialogSaysWhatIsMissingAndTakesARecipeFromAFile) {
    Pictures pictures;
    const std::string a = pictures.Write("a.png", Varied(24, 16));
    fs::create_directory(pictures.Path("out"));
    // The unknown step is on the fifth line of this text, the number the note must name; moving a
    // line break here changes it.
    const std::string bad_recipe = pictures.WriteBytes(
        "bad.tarvio-recipe",
        "{\n  \"format\": \"Tarvio recipe\",\n  \"version\": 1,\n  \"steps\": [\n"
        "    {\"step\": \"no such step\"}\n  ]\n}\n");
    Recipe invert;
    invert.steps.emplace_back().command = ID_ADJUST_INVERT;
    const std::string good_recipe = pictures.Path("invert.tarvio-recipe");
    SaveRecipe(invert, good_recipe);
    struct Case {
        const char* name;
        Filled filled;
        const char* note; // its start; "" when the dialog closes
    };
    // No picture is opened in the editor, so there are no edits to use and the first case has no
    // recipe at all. Each later refusal spoils a single thing, so the note can only be about that.
    const std::vector<Case> cases{
        {"NoRecipe", Fill({a}, pictures.Path("out")), "Choose a recipe file"},
        {"BadRecipe", Fill({a}, pictures.Path("out"), "png", bad_recipe), "The recipe \""},
        {"NoPictures", Fill({}, pictures.Path("out"), "png", good_recipe),
         "No pictures were chosen."},
        {"NoFolder", Fill({a}, pictures.Path("nowhere"), "png", good_recipe), "The output folder"},
        {"BadPattern", Fill({a}, pictures.Path("out"), "png", good_recipe, "{size}"),
         "The name pattern"},
        {"Runs", Fill({a}, pictures.Path("out"), "png", good_recipe, "{n}-inverted"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTarvioDlg dlg;
        Drive(dlg, [&] {
            QString note;
            FillApplyDialog(c.filled, &note);
            Report report;
            // A report is awaited only where the expected note is empty, that is, where the batch
            // runs.
            if (!*c.note)
                ReadReport(report);
            Choose(dlg, ID_FILE_APPLY_OTHERS);
            platform::testkit::ClearModalActions();
            EXPECT_TRUE(*c.note ? note.startsWith(c.note) : note.isEmpty()) << note.toStdString();
            if (std::string(c.name) == "BadRecipe") {
                EXPECT_TRUE(note.contains("line 5")) << note.toStdString();
            }
            EXPECT_EQ(report.seen, !*c.note);
        });
    }
    // `{n}` is the picture's place in the batch, counted from 1, so the only picture becomes
    // 1-inverted.png.
    EXPECT_EQ(cv::norm(Read(pictures.Path("out/1-inverted.png")), ~Varied(24, 16), cv::NORM_INF),
              0.0);
}

// The counts add up to the four files: 1 written, 1 not done and 2 failed. The reasons are given
// without a full stop, and the report adds it.
TEST(BatchReport, SaysHowManyWereWrittenAndNamesEveryFailure) {
    BatchSettings settings;
    settings.files = {"a.png", "b.png", "c.png", "d.png"};
    settings.output_folder = "/out";
    BatchOutcome outcome;
    outcome.written = 1;
    outcome.not_done = 1;
    outcome.cancelled = true;
    outcome.failures = {
        {"b.png", "", false, false, "it could not be opened: the file does not exist", ""},
        {"c.png", "", false, false, "it would be written over itself", ""}};
    EXPECT_EQ(BatchReportText(settings, outcome),
              "1 of 4 pictures were written into \"/out\". Cancelled: 1 was not done.\n\n"
              "2 failed:\nb.png: it could not be opened: the file does not exist.\n"
              "c.png: it would be written over itself.");
    // A single file turns the sentence to the singular, and with nothing failed or cancelled the
    // text ends after it.
    settings.files = {"a.png"};
    EXPECT_EQ(BatchReportText(settings, {1, 0, {}, false, 1}),
              "1 of 1 picture was written into \"/out\".");
}
