// Undo and Redo over every command, the memory the steps may keep, the position of the last
// Open or Save, and the question before anything unsaved is replaced.

#include "EditorFixture.h"
#include "editor/EditHistory.h"
#include "loader/ImageLoader.h"

#include <QSlider>
#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

using namespace editor_test;

namespace {

// The editor as a user sees it, without the buffers that showing an image again replaces.
struct State {
    Snapshot snapshot;
    // Copying a cv::Mat shares its pixels and adds a reference. While a State lives, its buffer
    // cannot be freed and its address cannot be used again, so a later comparison of data pointers
    // means what it says.
    cv::Mat image;
    std::vector<cv::Mat> plots;
};

State Capture(const CTarvioDlg& d) {
    State s{Take(d), d.m_image, d.m_hist_images};
    s.snapshot.buffers.clear();
    return s;
}

// Equal pixels, size and type, flags, menu (but Undo and Redo), panels, windows; the history
// lines of `then` with `added`, since no line is ever taken out.
void ExpectSame(const State& now, const State& then, std::vector<std::string> added) {
    // A failed ASSERT leaves only this function, before cv::norm, which throws when the sizes or
    // types differ. The caller goes on with its own checks.
    ASSERT_EQ(now.image.size(), then.image.size());
    ASSERT_EQ(now.image.type(), then.image.type());
    // NORM_INF is the largest absolute difference over all pixels and channels, so 0 means that
    // not a single value differs.
    EXPECT_EQ(cv::norm(now.image, then.image, cv::NORM_INF), 0) << "the pixels";
    for (std::size_t i = 0; i < then.plots.size(); ++i)
        EXPECT_EQ(cv::norm(now.plots[i], then.plots[i], cv::NORM_INF), 0) << "plot " << i;
    Snapshot a = now.snapshot, b = then.snapshot;
    // Undo and Redo are taken out of both lists because a step changes their own availability even
    // when the rest of the state comes back exactly.
    auto without_edit = [](std::vector<int> ids) {
        std::erase_if(ids, [](int id) { return id == ID_EDIT_UNDO || id == ID_EDIT_REDO; });
        return ids;
    };
    a.enabled = without_edit(a.enabled);
    b.enabled = without_edit(b.enabled);
    // Both lists are sorted after this, so the place of an added line does not matter but its
    // number does: a line logged twice has to appear twice on the other side.
    b.history.insert(b.history.end(), added.begin(), added.end());
    std::sort(a.history.begin(), a.history.end());
    std::sort(b.history.begin(), b.history.end());
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.hist_channel, b.hist_channel);
    EXPECT_EQ(a.enabled, b.enabled) << "availability";
    EXPECT_EQ(a.checked, b.checked);
    EXPECT_EQ(a.save_enabled, b.save_enabled);
    EXPECT_EQ(a.labels, b.labels) << "the information panel";
    EXPECT_EQ(a.history, b.history);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_TRUE(a.image_window == b.image_window) << "the image window";
    EXPECT_TRUE(a.histogram_window == b.histogram_window) << "the histogram window";
}

// The id must belong to an action of the menu, since the result of the lookup is dereferenced at
// once.
std::string Caption(const CTarvioDlg& d, int id) {
    return d.GetMenu()->FindAction(id)->text().toStdString();
}

// OK in the next preview dialog, its sliders a third of the way along.
void AcceptPreview() {
    // This only queues the answer. It has to run before the command is chosen, because the command
    // does not return until its dialog is closed. The position uses integer division: a slider
    // from -100 to 100 goes to -100 + 200 / 3 = -34, and one from 0 to 255 goes to 85.
    OnNextModal([](QWidget* w) {
        for (QSlider* slider : w->findChildren<QSlider*>())
            if (slider->isEnabled())
                slider->setSliderPosition(slider->minimum() +
                                          (slider->maximum() - slider->minimum()) / 3);
        EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
    });
}

// One row of the table: the command under test and what has to happen around it. The name is
// compared with the menu captions letter by letter and also becomes part of the test's name.
struct UndoCase {
    const char* name; // as the Edit menu names the step
    int command;
    // Commands run after Open and before the state is captured. The test takes a non-empty list to
    // mean that the picture is still modified after Undo, so an entry here has to make a step of
    // its own.
    std::vector<int> prepare;
    // True when the command opens a dialog. A wrong value shows either as an answer nobody used or
    // as a dialog nobody answered.
    bool previewed;
    // GoogleTest prints the parameter of a failing case through this; without it the output would
    // be the raw bytes of the struct.
    friend std::ostream& operator<<(std::ostream& os, const UndoCase& c) { return os << c.name; }
};

// The plain TEST cases below share this name without a clash, because the parameterized ones are
// registered under their instantiation's prefix, as EveryCommand/EditorUndo.
class EditorUndo : public ::testing::TestWithParam<UndoCase> {};

// With every view on: Undo gives back exactly what was there before the command, Redo exactly
// what it made, and each logs its line.
TEST_P(EditorUndo, GivesBackTheStateBeforeAndRedoTheStateAfter) {
    const UndoCase& c = GetParam();
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(64, 40));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        // The picture is opened before the history is switched on, so the log holds no line for
        // Open and starts with those of the prepare commands.
        OpenFile(dlg, path);
        for (const int id : {ID_VIEW_HISTOGRAM, ID_VIEW_HISTORY, ID_VIEW_INFO})
            Choose(dlg, id);
        for (const int id : c.prepare)
            Choose(dlg, id);
        const State before = Capture(dlg);
        // The address stays meaningful after the command has replaced the image, because `before`
        // still holds a reference to these pixels.
        const void* pixels_before = dlg.m_image.data;
        const std::uint64_t bytes_before = dlg.m_edits.Bytes();

        if (c.previewed)
            AcceptPreview();
        Choose(dlg, c.command);
        const State after = Capture(dlg);
        const std::uint64_t bytes_after = dlg.m_edits.Bytes();
        // An answer still queued means that the command opened no dialog. It would otherwise be
        // given to some later window and hide the mistake.
        ASSERT_EQ(platform::testkit::PendingModalActions(), 0);
        ASSERT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO));
        EXPECT_EQ(Caption(dlg, ID_EDIT_UNDO), std::string("Undo ") + c.name);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDO));
        EXPECT_TRUE(dlg.IsModified());

        Choose(dlg, ID_EDIT_UNDO);
        // The command's own line stays; Undo adds its own.
        std::vector<std::string> line = after.snapshot.history;
        // Takes one occurrence of each earlier line out of the later list, leaving what the
        // command itself logged. With Grayscale as the prepare command, its line is in both lists
        // and goes, and the line of the tested command remains. This relies on the log never
        // losing a line, since the result of find is erased unchecked.
        for (const std::string& old : before.snapshot.history)
            line.erase(std::find(line.begin(), line.end(), old));
        // The next check reads line[0], so anything but a single line has to stop the test here.
        ASSERT_EQ(line.size(), 1u);
        ExpectSame(Capture(dlg), before, {line[0], "Undo"});
        // A command may have no row in the table, or a row without an inverse. Both cases take the
        // branch that expects the replaced image to have been kept.
        const EditCommand* row = FindEditCommand(c.command);
        if (row && row->inverse) {
            // The count was taken right after the command, before Undo, so it shows what the step
            // itself added: nothing.
            EXPECT_EQ(bytes_after, bytes_before) << "undone by its inverse, it keeps no pixels";
        } else {
            // Equal addresses prove more than equal pixels: the step held on to the replaced
            // cv::Mat, and no second buffer was filled on the way back.
            EXPECT_EQ(dlg.m_image.data, pixels_before) << "the very image, not a copy";
        }
        EXPECT_EQ(Caption(dlg, ID_EDIT_REDO), std::string("Redo ") + c.name);
        // Without prepare commands Undo arrives at the opened picture, which counts as saved. With
        // them, their own steps still lie between the picture and that position.
        EXPECT_EQ(dlg.IsModified(), !c.prepare.empty());

        Choose(dlg, ID_EDIT_REDO);
        // `after` already contains the command's own line, so just the lines of the two menu
        // commands are new. Redo does not log the command a second time.
        ExpectSame(Capture(dlg), after, {"Undo", "Redo"});
        EXPECT_EQ(Caption(dlg, ID_EDIT_UNDO), std::string("Undo ") + c.name);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDO));
        // With nothing left to redo the caption falls back to the bare word, without the name of
        // the last step.
        EXPECT_EQ(Caption(dlg, ID_EDIT_REDO), "Redo");
        EXPECT_TRUE(dlg.IsModified());
    });
}

// Some commands are listed twice, once on the opened colour picture and once after a change of
// mode, since the two can take different paths. RGB Color on a picture that is already in colour
// is expected to make a step too.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, EditorUndo,
    ::testing::Values(UndoCase{"Grayscale", ID_MODE_GRAYSCALE, {}, false},
                      UndoCase{"HSV Color", ID_MODE_HSV, {}, false},
                      UndoCase{"YCrCb Color", ID_MODE_YCRCB, {}, false},
                      UndoCase{"RGB Color", ID_MODE_RGB, {ID_MODE_HSV}, false},
                      UndoCase{"RGB Color", ID_MODE_RGB, {}, false},
                      UndoCase{"Invert", ID_ADJUST_INVERT, {}, false},
                      UndoCase{"Equalize", ID_ADJUST_EQUALIZE, {ID_MODE_GRAYSCALE}, false},
                      UndoCase{"Auto Levels", ID_ADJUST_AUTO_LEVELS, {}, false},
                      UndoCase{"Auto Levels", ID_ADJUST_AUTO_LEVELS, {ID_MODE_GRAYSCALE}, false},
                      UndoCase{"Levels", ID_ADJUST_LEVELS, {}, true},
                      UndoCase{"Curves", ID_ADJUST_CURVES, {ID_MODE_GRAYSCALE}, true},
                      UndoCase{"Rotate 180", ID_ROTATE_180, {}, false},
                      UndoCase{"Rotate 90 CW", ID_ROTATE_90CW, {}, false},
                      UndoCase{"Rotate 90 CCW", ID_ROTATE_90CCW, {}, false},
                      UndoCase{"Flip Horizontal", ID_IMAGE_FLIP_HORIZONTAL, {}, false},
                      UndoCase{"Flip Vertical", ID_IMAGE_FLIP_VERTICAL, {ID_MODE_GRAYSCALE}, false},
                      UndoCase{"Brightness", ID_ADJUST_BRIGHTNESS, {}, true},
                      UndoCase{"Contrast", ID_ADJUST_CONTRAST, {}, true},
                      UndoCase{"Threshold", ID_ADJUST_THRESHOLD, {}, true},
                      UndoCase{"Arbitrary rotation", ID_ROTATE_ARBITRARY, {}, true},
                      UndoCase{"Image Size", ID_IMAGE_SIZE, {}, true},
                      UndoCase{"Scale Image", ID_IMAGE_SCALE, {}, true},
                      UndoCase{"Straighten", ID_IMAGE_STRAIGHTEN, {}, true},
                      UndoCase{"Rotate 90 CW", ID_ROTATE_90CW, {ID_MODE_GRAYSCALE}, false},
                      UndoCase{"Blur", ID_FILTER_BLUR, {}, true},
                      UndoCase{"Noise", ID_FILTER_NOISE, {}, true},
                      UndoCase{"Distort", ID_FILTER_DISTORT, {}, true},
                      UndoCase{"Edge Detection", ID_FILTER_EDGE, {}, true},
                      UndoCase{"Hue / Saturation", ID_ADJUST_HUE_SATURATION, {}, true},
                      UndoCase{
                          "Hue / Saturation", ID_ADJUST_HUE_SATURATION, {ID_MODE_GRAYSCALE}, true},
                      UndoCase{"White Balance", ID_ADJUST_WHITE_BALANCE, {}, true},
                      UndoCase{"Auto White Balance", ID_ADJUST_AUTO_WHITE_BALANCE, {}, false},
                      UndoCase{"Sharpen", ID_FILTER_SHARPEN, {}, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores, so "Hue / Saturation" becomes
        // "HueSaturation". The cast is needed because isalnum is undefined for a negative char.
        std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
        // Names must be unique within the suite. The suffix keeps the two rows of one command
        // apart, as in Rotate90CW and Rotate90CWAfterAnotherMode.
        return name + (info.param.prepare.empty() ? "" : "AfterAnotherMode");
    });

// Cancelled dialogs, the views and the histogram buttons make no step; Open and New start over.
TEST(EditorUndo, OnlyChangesMakeStepsAndOpenAndNewStartOver) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO));
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_REDO));
        OpenFile(dlg, path);
        for (const int id : {ID_VIEW_HISTOGRAM, ID_VIEW_HISTORY, ID_VIEW_INFO})
            Choose(dlg, id);
        // Stepping through the plots and cancelling a preview both come before the first count, so
        // the 0 below covers the views, the button and the dialog together.
        Click(dlg, IDC_HIST_NEXT);
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "Cancel"); });
        Choose(dlg, ID_FILTER_BLUR);
        EXPECT_EQ(dlg.m_edits.UndoCount(), 0u);
        Choose(dlg, ID_ADJUST_INVERT);
        Choose(dlg, ID_ROTATE_180);
        // Two steps were made, so one Undo leaves one on each side. The rotation that follows
        // needs that waiting Redo to show that a new step drops it.
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_EQ(dlg.m_edits.UndoCount(), 1u);
        EXPECT_EQ(dlg.m_edits.RedoCount(), 1u);
        Choose(dlg, ID_ROTATE_90CW);
        EXPECT_EQ(dlg.m_edits.RedoCount(), 0u) << "a new step forgets what was undone";

        OpenFile(dlg, path);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO));
        Choose(dlg, ID_ADJUST_INVERT);
        // Invert has left the picture unsaved, so New will ask first. The answer has to be queued
        // before the command is chosen.
        AnswerUnsaved("Discard");
        Choose(dlg, ID_FILE_NEW);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO));
        EXPECT_EQ(Caption(dlg, ID_EDIT_UNDO), "Undo");
    });
}

TEST(EditorUndo, ShortcutsAreCtrlZAndCtrlShiftZOrCtrlY) {
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        QAction* undo = dlg.GetMenu()->FindAction(ID_EDIT_UNDO);
        QAction* redo = dlg.GetMenu()->FindAction(ID_EDIT_REDO);
        EXPECT_EQ(undo->shortcut().toString(QKeySequence::PortableText), "Ctrl+Z");
        // The two entries are read by index below, so a list of another length has to end the test
        // here.
        ASSERT_EQ(redo->shortcuts().size(), 2);
        EXPECT_EQ(redo->shortcuts()[0].toString(QKeySequence::PortableText), "Ctrl+Shift+Z");
        EXPECT_EQ(redo->shortcuts()[1].toString(QKeySequence::PortableText), "Ctrl+Y");
    });
}

// Six thousand by four thousand, three steps of its size under a cap of two: the oldest goes,
// the newest stays even alone above the cap, and Undo still takes it.
TEST(EditorUndo, TheCapDropsTheOldestAndKeepsTheNewest) {
    Pictures pictures;
    const std::string path = pictures.Write("large.bmp", Varied(6000, 4000));
    // 72,000,000 bytes for one three-channel image. The cap set below is two and a half of these,
    // 180,000,000: two steps take 144,000,000 and fit, while a third would make 216,000,000.
    const std::uint64_t image_bytes = 6000ull * 4000 * 3;
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        dlg.m_edits.SetCap(2 * image_bytes + image_bytes / 2);
        const cv::Mat opened = dlg.m_image;
        Choose(dlg, ID_ROTATE_180);
        // Keeping this reference lets the later comparison of addresses prove that Undo returned
        // to this very buffer.
        const cv::Mat first = dlg.m_image;
        Choose(dlg, ID_ROTATE_180);
        Choose(dlg, ID_ROTATE_180);
        EXPECT_EQ(dlg.m_edits.UndoCount(), 2u) << "the oldest dropped";
        EXPECT_LE(dlg.m_edits.Bytes(), dlg.m_edits.Cap());
        // The first Undo goes from the third result to the second, the next one from the second to
        // the first. The step that led back to the opened image was the one dropped.
        Choose(dlg, ID_EDIT_UNDO);
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_EQ(dlg.m_image.data, first.data) << "back to the first step's result";
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO)) << "the opened image is gone";
        // The saved position went with the dropped step. Nothing is left to undo, yet the picture
        // is not the opened one, so an empty undo list must not be taken for an unmodified
        // picture.
        EXPECT_TRUE(dlg.IsModified());

        // Lowering the cap trims at once. Both steps are on the redo side by now, and the one that
        // stays is larger than the new cap of 36,000,000 bytes.
        dlg.m_edits.SetCap(image_bytes / 2);
        EXPECT_EQ(dlg.m_edits.UndoCount() + dlg.m_edits.RedoCount(), 1u) << "the newest kept";
        // As a new step, Invert forgets the redo step with its 72,000,000 bytes, and it holds no
        // image itself, so the total falls to zero.
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_EQ(dlg.m_edits.UndoCount(), 1u);
        EXPECT_EQ(dlg.m_edits.Bytes(), 0u) << "Invert keeps no pixels";
    });
}

// The memory a picture may take counts the steps' pixels in; rather than refuse a picture, the
// steps are given up.
TEST(EditorUndo, OpenGivesUpTheStepsBeforeItRefusesAPicture) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(200, 100));
    // The limits are shared by the whole process and have to be put back for the tests that
    // follow. The ASSERT inside the lambda leaves only the lambda, so the restoring call at the
    // end is still reached.
    const ImageLimits saved = GetImageLimits();
    // Room for this picture and its copies, and a little more: not for a step of it as well.
    SetImageLimits(LimitsFor(200 * 100 * (kBytesPerPixel + 1)));
    EXPECT_TRUE(LoadImageFile(path).ok());
    // The picture has 20,000 pixels, so the limit leaves 20,000 bytes to spare. Reporting 60,000
    // bytes as already held, the size of one step of this picture, goes past that, and the same
    // file is refused.
    EXPECT_FALSE(LoadImageFile(path, 200 * 100 * 3).ok()) << "held memory counts";
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        Choose(dlg, ID_ROTATE_180);
        ASSERT_EQ(dlg.m_edits.UndoCount(), 1u);
        // Armed to notice a message window. The dialog's own OpenFile is called directly, so a
        // refusal would appear here instead of being handled by the helper.
        ModalCloser refused;
        refused.Arm();
        dlg.OpenFile(path);
        platform::testkit::ClearModalActions();
        EXPECT_FALSE(refused.seen) << refused.text.toStdString();
        EXPECT_TRUE(dlg.m_loaded);
        // The rotation's step is gone, which is how room was made for the new picture.
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_EDIT_UNDO));
    });
    SetImageLimits(saved);
}

// Undoing back to the opened picture leaves nothing unsaved: Exit ends at once. Redo and a
// step after a save make it unsaved again; the title shows it.
TEST(EditorUndo, TheOpenedOrSavedPositionIsClean) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(30, 20));
    CTarvioDlg dlg;
    const int result = Drive(dlg, [&] {
        EXPECT_EQ(dlg.GetWindowText(), "Tarvio");
        OpenFile(dlg, path);
        // Qt shows the [*] as an asterisk while the window is marked as modified and leaves it out
        // otherwise. The title text itself therefore stays the same, and the flag is checked
        // separately.
        EXPECT_EQ(dlg.GetWindowText(), "photo.png[*] \u2013 Tarvio");
        EXPECT_FALSE(dlg.GetSafeHwnd()->isWindowModified());
        Choose(dlg, ID_ADJUST_INVERT);
        EXPECT_TRUE(dlg.GetSafeHwnd()->isWindowModified());
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_FALSE(dlg.IsModified());
        EXPECT_FALSE(dlg.GetSafeHwnd()->isWindowModified());
        Choose(dlg, ID_EDIT_REDO);
        EXPECT_TRUE(dlg.IsModified());

        // Save brings the file dialog first and then one more window, which is answered with OK.
        // Both answers have to be queued in that order before the command.
        AnswerFileDialog(pictures.Path("saved.png"));
        OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
        Choose(dlg, ID_FILE_SAVE);
        EXPECT_FALSE(dlg.IsModified()) << "saved";
        // The save moved the clean position to the step after Invert. Undo now leaves it and Redo
        // comes back to it, the reverse of what held before the save.
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_TRUE(dlg.IsModified()) << "before the save";
        Choose(dlg, ID_EDIT_REDO);
        EXPECT_FALSE(dlg.IsModified()) << "back at the save";
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_TRUE(dlg.IsModified()) << "the opened picture is not the saved one";
        AnswerUnsaved("Discard");
        Choose(dlg, ID_FILE_NEW);
        EXPECT_EQ(dlg.GetWindowText(), "Tarvio");
        OpenFile(dlg, path);
        Choose(dlg, ID_ROTATE_180);
        Choose(dlg, ID_EDIT_UNDO);
        // Armed to catch any question Exit might raise. It stays unused when the picture is clean,
        // so it has to be cleared afterwards.
        ModalCloser none;
        none.Arm();
        Choose(dlg, ID_FILE_EXIT);
        EXPECT_FALSE(none.seen) << "nothing to ask";
        platform::testkit::ClearModalActions();
    });
    EXPECT_EQ(result, platform::IDCANCEL);
}

// One way of leaving the current picture, with what the test has to expect from it. The flags
// describe what follows once the question was answered with Discard or a completed Save.
struct DiscardWay {
    const char* name;
    std::function<void(CTarvioDlg&, const std::string& path)> act;
    // `closes`: the window is gone afterwards. `file_dialog`: a file is asked for after the
    // question, so one more answer must be queued. `opens`: a picture is loaded at the end, which
    // is false for New.
    bool closes, file_dialog, opens;
    friend std::ostream& operator<<(std::ostream& os, const DiscardWay& w) { return os << w.name; }
};

class EditorDiscard : public ::testing::TestWithParam<DiscardWay> {};

// Each way of replacing or closing an edited picture asks first: Cancel keeps everything, Discard
// goes on, Save goes on once the file is written and not when its dialog is cancelled.
TEST_P(EditorDiscard, AsksFirstWithSaveDiscardAndCancel) {
    const DiscardWay& way = GetParam();
    for (const char* answer : {"Cancel", "Discard", "Save", "SaveCancelled"}) {
        SCOPED_TRACE(answer);
        Pictures pictures;
        const cv::Mat picture = Varied(30, 20);
        const std::string path = pictures.Write("photo.png", picture);
        const std::string saved = pictures.Path("saved.png");
        // Two of the rounds press the same Save button and differ in what happens to the file
        // dialog after it. The comparisons go through std::string because comparing two char
        // pointers would compare addresses.
        const std::string save_answer = answer == std::string("SaveCancelled") ? "Save" : answer;
        CTarvioDlg dlg;
        QString asked, caption;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        bool still_open = false;
        Drive(dlg, [&] {
            OpenFile(dlg, path);
            Choose(dlg, ID_ADJUST_INVERT);
            const Snapshot before = Take(dlg);
            // Answers are used in the order they are queued, so this one for the question comes
            // first. Save through the Open menu needs four: the question, the file to save to, the
            // OK after it, and the file to open.
            OnNextModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                asked = box->text();
                caption = box->windowTitle();
                default_button = box->standardButton(box->defaultButton());
                EXPECT_TRUE(platform::testkit::ClickButton(w, QString::fromStdString(save_answer)));
            });
            if (answer == std::string("Save")) {
                AnswerFileDialog(saved);
                OnNextModal([](QWidget* w) { platform::testkit::ClickButton(w, "OK"); });
            } else if (answer == std::string("SaveCancelled")) {
                CancelFileDialog();
            }
            const bool goes_on = answer == std::string("Discard") || answer == std::string("Save");
            if (goes_on && way.file_dialog)
                AnswerFileDialog(path);
            way.act(dlg, path);
            EXPECT_EQ(platform::testkit::PendingModalActions(), 0) << "every window came";
            platform::testkit::ClearModalActions();
            // Read while the dialog is still being driven, so that it shows the effect of the
            // answer and not the end of the run.
            still_open = dlg.GetSafeHwnd()->isVisible();
            if (!goes_on) {
                EXPECT_EQ(Take(dlg), before) << "nothing changed";
                EXPECT_TRUE(dlg.IsModified());
            } else if (still_open) {
                EXPECT_FALSE(dlg.IsModified());
                EXPECT_EQ(dlg.m_loaded, way.opens);
                if (way.opens) {
                    // The file on disk was never inverted, so opening it again has to give the
                    // original pixels and not the edited ones.
                    EXPECT_EQ(cv::norm(dlg.m_image, picture, cv::NORM_INF), 0) << "opened again";
                }
            }
        });
        EXPECT_TRUE(asked.startsWith("The changes to photo.png are not saved."))
            << asked.toStdString();
        EXPECT_EQ(caption, "Tarvio");
        EXPECT_EQ(default_button, QMessageBox::Cancel);
        const bool goes_on = answer == std::string("Discard") || answer == std::string("Save");
        EXPECT_EQ(still_open, !(goes_on && way.closes));
        EXPECT_EQ(std::filesystem::exists(saved), answer == std::string("Save"));
        if (answer == std::string("Save")) {
            cv::Mat inverted;
            // The expected pixels are computed apart from the dialog. PNG is lossless, so the
            // saved file must match them exactly.
            ImgProcessor().InvertImage(picture, inverted);
            EXPECT_EQ(cv::norm(cv::imread(saved), inverted, cv::NORM_INF), 0) << "the edit saved";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, EditorDiscard,
    ::testing::Values(
        DiscardWay{"FileOpen", [](CTarvioDlg& d, const std::string&) { Choose(d, ID_FILE_OPEN); },
                   false, true, true},
        DiscardWay{"OpenButton", [](CTarvioDlg& d, const std::string&) { Click(d, IDC_OPEN); },
                   false, true, true},
        DiscardWay{"CtrlO",
                   [](CTarvioDlg& d, const std::string&) {
                       // Shortcuts reach only the active window, so the key has to wait until the
                       // window system has activated it.
                       d.GetSafeHwnd()->activateWindow();
                       ASSERT_TRUE(QTest::qWaitForWindowActive(d.GetSafeHwnd()));
                       platform::testkit::PressKey(d.GetSafeHwnd(), Qt::Key_O, Qt::ControlModifier);
                   },
                   false, true, true},
        DiscardWay{"Drop",
                   [](CTarvioDlg& d, const std::string& path) {
                       // The dropped path is handed over directly, so no file dialog follows the
                       // question and the way is marked accordingly.
                       d.OnDropFiles({{path}, {}, false});
                   },
                   false, false, true},
        DiscardWay{"New", [](CTarvioDlg& d, const std::string&) { Choose(d, ID_FILE_NEW); }, false,
                   false, false},
        DiscardWay{"Exit", [](CTarvioDlg& d, const std::string&) { Choose(d, ID_FILE_EXIT); }, true,
                   false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The history on its own: a step shares the image it replaced, Invert keeps none, and a step
// larger than the cap is kept alone.
TEST(EditHistory, StepsShareTheirImagesAndInversesKeepNone) {
    // The cap is in bytes. The small images here take 10 * 10 * 3 = 300 each, well below it.
    EditHistory history(1000);
    const cv::Mat a(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat b(10, 10, CV_8UC3, cv::Scalar(4, 5, 6));
    EXPECT_TRUE(history.IsClean());
    history.Push("B", {a, {true, false, false, false}}, b);
    EXPECT_EQ(history.NextUndo()->other.image.data, a.data);
    EXPECT_EQ(history.Bytes(), 300u);
    EXPECT_FALSE(history.IsClean());

    // UndoTarget only works out the state to go back to. The step moves to the redo side when
    // Undone is told which state was left, and from then on it holds b, the image that Redo needs.
    const ImageState back = history.UndoTarget({b, {}});
    EXPECT_EQ(back.image.data, a.data);
    history.Undone({b, {}});
    EXPECT_TRUE(history.IsClean());
    EXPECT_EQ(history.NextRedo()->other.image.data, b.data);

    history.Push("Same", {a, {}}, a); // a result that is its source keeps nothing twice
    EXPECT_EQ(history.RedoCount(), 0u);
    EXPECT_EQ(history.Bytes(), 0u);
    // The inverse is applied to the current image when Undo asks for it. Inverting twice gives the
    // start again, so b with (4, 5, 6) leads back to (251, 250, 249) without a stored copy.
    history.Push("Invert", {a, {}}, b, 0, [](const cv::Mat& m) { return cv::Mat(~m); });
    EXPECT_EQ(history.Bytes(), 0u);
    EXPECT_TRUE(history.NextUndo()->other.image.empty());
    const ImageState inverted = history.UndoTarget({b, {}});
    EXPECT_EQ(cv::norm(inverted.image, cv::Mat(~b), cv::NORM_INF), 0);

    const cv::Mat large(100, 100, CV_8UC3, cv::Scalar::all(0));
    // This step holds 30,000 bytes against a cap of 1000. The two before it hold nothing, but they
    // are older and the total is still too high, so they go as well.
    history.Push("Large", {large, {}}, b);
    EXPECT_EQ(history.UndoCount(), 1u) << "alone above the cap";
    EXPECT_EQ(history.NextUndo()->name, "Large");
}

} // namespace
