// Save Edits as Recipe: the steps made in the editor, through their dialogs as a user makes
// them, written to a file, read back and made again on the opened picture give the editor's
// pixels; what cannot be made elsewhere is left out and named.

#include "EditorFixture.h"

#include "batch/Recipe.h"
#include "editor/EditHistory.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace editor_test;

namespace {

QSlider* SliderNamed(QWidget* w, const char* name) {
    for (QSlider* slider : w->findChildren<QSlider*>())
        if (slider->accessibleName() == name || slider->objectName() == name)
            return slider;
    ADD_FAILURE() << "no slider " << name;
    return nullptr;
}

// Runs `command` with its dialog answered by `act`, then OK.
void ChooseWith(CTarvioDlg& d, int command, std::function<void(QWidget*)> act) {
    OnNextModal([act](QWidget* w) {
        act(w);
        EXPECT_TRUE(platform::testkit::ClickButton(w, "OK"));
    });
    Choose(d, command);
}

// The preview dialog's sliders, in their order.
void SetSliders(QWidget* w, std::vector<int> positions) {
    const QList<QSlider*> sliders = w->findChildren<QSlider*>();
    ASSERT_GE(sliders.size(), qsizetype(positions.size()));
    for (std::size_t i = 0; i < positions.size(); ++i)
        sliders[qsizetype(i)]->setSliderPosition(positions[i]);
}

Recipe SavedRecipe(CTarvioDlg& d, const Pictures& pictures) {
    const std::string path = pictures.Path("edits.tarvio-recipe");
    AnswerFileDialog(path);
    Choose(d, ID_FILE_SAVE_RECIPE);
    return LoadRecipe(path);
}

ImageMode ModeOf(const CTarvioDlg& d) {
    return {d.m_mode_bgr, d.m_mode_gray, d.m_mode_hsv, d.m_mode_ycrcb};
}

} // namespace

// Every kind of step: per picture, tone dialogs, sliders, a crop, a size by its longer side,
// by a percentage and by each side, a turn, a change of mode; one undone step is not in it.
TEST(EditorRecipe, MadeAgainOnTheOpenedPictureGivesTheEditorsPixels) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(120, 90));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        const cv::Mat opened = dlg.m_image.clone();
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_FILE_SAVE_RECIPE)) << "nothing made yet";

        Choose(dlg, ID_ADJUST_AUTO_LEVELS);
        EXPECT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_SAVE_RECIPE));
        ChooseWith(dlg, ID_ADJUST_LEVELS, [](QWidget* w) {
            SliderNamed(w, "Input white")->setValue(220);
            SliderNamed(w, "Gamma")->setValue(130);
        });
        ChooseWith(dlg, ID_ADJUST_CURVES, [](QWidget* w) {
            // The top end of the curve, twenty steps down.
            QWidget* curve = w->focusWidget();
            ASSERT_NE(curve, nullptr);
            QTest::keyClick(curve, Qt::Key_Right);
            for (int i = 0; i < 20; ++i)
                QTest::keyClick(curve, Qt::Key_Down);
        });
        ChooseWith(dlg, ID_ADJUST_WHITE_BALANCE, [](QWidget* w) {
            SliderNamed(w, "temperature")->setValue(250);
            SliderNamed(w, "tint")->setValue(-120);
        });
        ChooseWith(dlg, ID_ADJUST_BRIGHTNESS, [](QWidget* w) { SetSliders(w, {260}); });
        dlg.SetSelection(cv::Rect(10, 5, 90, 70));
        Choose(dlg, ID_IMAGE_CROP);
        ChooseWith(dlg, ID_IMAGE_SCALE, [](QWidget* w) {
            w->findChild<QCheckBox*>(QStringLiteral("keep"))->setChecked(true);
            w->findChild<QSpinBox*>(QStringLiteral("width"))->setValue(61);
        });
        ASSERT_EQ(dlg.m_image.size(), cv::Size(61, 47));
        OnNextModal([](QWidget* w) {
            QTest::keyClicks(w->focusWidget(), "50");
            QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        });
        Choose(dlg, ID_IMAGE_SCALE);
        Choose(dlg, ID_ROTATE_90CW);
        ChooseWith(dlg, ID_FILTER_SHARPEN, [](QWidget* w) { SetSliders(w, {150, 25, 3}); });
        Choose(dlg, ID_MODE_GRAYSCALE);
        Choose(dlg, ID_ADJUST_EQUALIZE);
        ChooseWith(dlg, ID_IMAGE_SIZE, [](QWidget* w) { SetSliders(w, {25, 20}); });
        ASSERT_EQ(dlg.m_image.size(), cv::Size(25, 20));
        Choose(dlg, ID_ADJUST_INVERT);
        Choose(dlg, ID_EDIT_UNDO);

        const Recipe recipe = SavedRecipe(dlg, pictures);
        ASSERT_EQ(recipe.steps.size(), 13u);
        EXPECT_EQ(recipe.steps[5].command, ID_IMAGE_CROP);
        EXPECT_EQ(recipe.steps[6].kept, Kept::LongestSide);
        EXPECT_EQ(recipe.steps[7].kept, Kept::Percent);
        EXPECT_EQ(recipe.steps[12].kept, Kept::Fractions);
        EXPECT_EQ(recipe.steps.back().command, ID_IMAGE_SIZE) << "the undone Invert is not in it";

        ImgProcessor processor;
        ImageMode bgr;
        bgr.bgr = true;
        const EditedPicture made = ApplyRecipe(recipe, opened, bgr, processor);
        ASSERT_EQ(made.image.size(), dlg.m_image.size());
        ASSERT_EQ(made.image.type(), dlg.m_image.type());
        EXPECT_EQ(cv::norm(made.image, dlg.m_image, cv::NORM_INF), 0) << "pixel for pixel";
        EXPECT_EQ(made.mode, ModeOf(dlg));
    });
}

// Paste depends on the clipboard: alone it leaves nothing to save, beside another step it is
// left out and named; the command is offered while there is a step.
TEST(EditorRecipe, PasteIsLeftOutAndNamed) {
    Pictures pictures;
    const std::string path = pictures.Write("photo.png", Varied(40, 30));
    CTarvioDlg dlg;
    Drive(dlg, [&] {
        OpenFile(dlg, path);
        auto* data = new QMimeData;
        data->setImageData(platform::ToQImage(Varied(20, 10)));
        QGuiApplication::clipboard()->setMimeData(data);
        Choose(dlg, ID_EDIT_PASTE);
        ASSERT_EQ(dlg.m_image.size(), cv::Size(20, 10));
        ASSERT_TRUE(dlg.GetMenu()->IsItemEnabled(ID_FILE_SAVE_RECIPE));
        const ModalCloser nothing = OneErrorsBox([&] { Choose(dlg, ID_FILE_SAVE_RECIPE); });
        EXPECT_TRUE(nothing.text.startsWith("There is nothing to save as a recipe: Paste"))
            << nothing.text.toStdString();

        Choose(dlg, ID_ADJUST_INVERT);
        const std::string saved = pictures.Path("edits.tarvio-recipe");
        ModalCloser note;
        AnswerFileDialog(saved);
        note.Arm();
        Choose(dlg, ID_FILE_SAVE_RECIPE);
        EXPECT_EQ(note.caption, "Tarvio");
        EXPECT_TRUE(note.text.contains("without Paste")) << note.text.toStdString();
        const Recipe recipe = LoadRecipe(saved);
        ASSERT_EQ(recipe.steps.size(), 1u);
        EXPECT_EQ(recipe.steps[0].command, ID_ADJUST_INVERT);

        Choose(dlg, ID_EDIT_UNDO);
        Choose(dlg, ID_EDIT_UNDO);
        EXPECT_FALSE(dlg.GetMenu()->IsItemEnabled(ID_FILE_SAVE_RECIPE));
    });
}

// The steps outlive the pixels the cap drops, follow Undo and Redo, and go with Reset.
TEST(EditHistory, StepsOutliveTheirPixelsAndFollowUndo) {
    const auto step = [](int id) { return RecipeStep{id, {}, Kept::Values, {}, 0}; };
    const auto names = [](const EditHistory& h) {
        std::string s;
        for (const MadeStep& made : h.Steps())
            s += made.name + (made.step ? "" : "*") + " ";
        return s;
    };
    const cv::Mat a(10, 10, CV_8UC3, cv::Scalar::all(1)), b(10, 10, CV_8UC3, cv::Scalar::all(2));
    EditHistory history(500); // room for one entry's pixels
    history.Push("A", {a, {}}, b, 0, {}, {}, step(ID_ADJUST_INVERT));
    history.Push("Paste", {b, {}}, a);
    history.Push("C", {a, {}}, b, 0, {}, {}, step(ID_ROTATE_180));
    EXPECT_EQ(history.UndoCount(), 1u) << "the cap dropped the oldest pixels";
    EXPECT_EQ(names(history), "A Paste* C ");
    history.Undone({b, {}});
    EXPECT_EQ(names(history), "A Paste* ");
    history.Redone({a, {}});
    EXPECT_EQ(names(history), "A Paste* C ");
    history.Undone({b, {}});
    history.Push("D", {a, {}}, b, 0, {}, {}, step(ID_FILTER_BLUR));
    EXPECT_EQ(names(history), "A Paste* D ") << "the undone step is forgotten";
    EXPECT_TRUE(history.DropAll());
    EXPECT_EQ(names(history), "A Paste* D ") << "pixels dropped, steps kept";
    history.Reset();
    EXPECT_EQ(names(history), "");
}
