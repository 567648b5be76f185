// Scale Image and Select Size, driven as a user would: keys into the focused field, Return,
// the check box and the buttons.

#include "dialogs/ScaleDialog.h"
#include "dialogs/SelectSizeDialog.h"
#include "platform/ModalHook.h"
#include "platform/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the two size dialogs through their real modal loops and checks what they show while open
// and what their fields hold afterwards. Each test builds a dialog, hands Drive a body that finds
// the widgets by object name, changes them by keys, setters or clicks, and ends the dialog. The
// results are then read from the dialog object, which outlives its loop. The ScaleDialog tests
// share the stored "ScaleImage" settings, so each clears them before building its dialog.
constexpr int kMaxSide = 1 << 20;

// Runs `dialog` with `body` inside its loop; `body` ends it.
template <typename D> bool Drive(D& dialog, std::function<void(D&)> body) {
    // The hook has to be set before Run, which returns only once the dialog has ended. Capturing
    // by reference works because both outlive that call.
    platform::testkit::OnNextModal([&](QWidget*) { body(dialog); });
    return dialog.Run();
}

// Gives null when no child has that type and name. The callers use the result unchecked, so
// renaming a widget crashes a test instead of failing an expectation.
template <typename W> W* Child(QWidget* dialog, const char* name) {
    return dialog->findChild<W*>(QLatin1String(name));
}

void Type(QWidget* to, const QString& text) {
    QTest::keyClicks(to, text);
}

QPushButton* Ok(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

TEST(ScaleDialog, OpensOnThePercentageSoFiftyAndReturnHalves) {
    QSettings().remove(QStringLiteral("ScaleImage"));
    ScaleDialog dlg({6000, 4001}, kMaxSide, std::uint64_t(1) << 30);
    const bool ok = Drive<ScaleDialog>(dlg, [](ScaleDialog& d) {
        auto* percent = Child<QDoubleSpinBox>(&d, "percent");
        EXPECT_EQ(d.focusWidget(), percent);
        // The whole number is selected, so the "50" typed below replaces it instead of being
        // inserted into it.
        EXPECT_EQ(percent->findChild<QLineEdit*>()->selectedText(), "100.00");
        const QStringList texts = [&] {
            QStringList all;
            for (auto* label : d.findChildren<QLabel*>())
                all << label->text();
            return all;
        }();
        EXPECT_TRUE(texts.contains("Current size: 6000 \u00d7 4001 pixels"));
        EXPECT_TRUE(Child<QCheckBox>(&d, "keep")->isChecked()) << "on at first";
        Type(d.focusWidget(), "50");
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    // 6000 x 0.5 = 3000 and 4001 x 0.5 = 2000.5.
    EXPECT_EQ(dlg.m_size, cv::Size(3000, 2001)); // 2000.5 rounds up
    EXPECT_EQ(dlg.m_resampling, Resampling::Automatic);
    EXPECT_EQ(dlg.m_chosen, SizeChosen::Percent) << "so a recipe keeps the percentage";
    EXPECT_EQ(dlg.m_percent_chosen, 50);
}

TEST(ScaleDialog, PixelsKeepTheProportionsOrNotAndThatIsRemembered) {
    QSettings().remove(QStringLiteral("ScaleImage"));
    {
        ScaleDialog dlg({1000, 500}, kMaxSide, std::uint64_t(1) << 30);
        EXPECT_TRUE(Drive<ScaleDialog>(dlg, [](ScaleDialog& d) {
            auto* width = Child<QSpinBox>(&d, "width");
            auto* height = Child<QSpinBox>(&d, "height");
            width->setValue(1372);
            // 1372 / 1000 = 1.372, and 500 x 1.372 = 686.
            EXPECT_EQ(height->value(), 686);
            EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(&d, "percent")->value(), 137.2);
            EXPECT_EQ(d.m_chosen, SizeChosen::Proportions) << "a side with the proportions";
            // Unticks the box, so the height set next no longer moves the width.
            Child<QCheckBox>(&d, "keep")->click();
            height->setValue(1682);
            EXPECT_EQ(width->value(), 1372) << "free: the width stays";
            Child<QComboBox>(&d, "resampling")->setCurrentIndex(2);
            Ok(&d)->click();
        }));
        EXPECT_EQ(dlg.m_size, cv::Size(1372, 1682));
        EXPECT_EQ(dlg.m_resampling, Resampling::Nearest);
        EXPECT_EQ(dlg.m_chosen, SizeChosen::Pixels) << "each side on its own";
    }
    // A second dialog, built after the first was accepted and destroyed, can know of the unticked
    // box only through the settings.
    ScaleDialog again({1000, 500}, kMaxSide, std::uint64_t(1) << 30);
    EXPECT_FALSE(Drive<ScaleDialog>(again, [](ScaleDialog& d) {
        EXPECT_FALSE(Child<QCheckBox>(&d, "keep")->isChecked()) << "remembered";
        Child<QComboBox>(&d, "resampling")->setCurrentIndex(1);
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    }));
    EXPECT_FALSE(again.m_accepted);
    // Leaves no unticked box behind for whatever reads these settings next.
    QSettings().remove(QStringLiteral("ScaleImage"));
}

TEST(ScaleDialog, LimitsAreTheLoadersNot2000) {
    QSettings().remove(QStringLiteral("ScaleImage"));
    // Up to a side of 2^20, and no more pixels than memory allows.
    ScaleDialog dlg({3000, 2000}, kMaxSide, 50'000'000);
    EXPECT_TRUE(Drive<ScaleDialog>(dlg, [](ScaleDialog& d) {
        auto* percent = Child<QDoubleSpinBox>(&d, "percent");
        auto* width = Child<QSpinBox>(&d, "width");
        // The spin box is bounded by the side alone; the pixel limit shows in the OK button
        // instead.
        EXPECT_EQ(width->maximum(), kMaxSide);
        percent->setValue(200);
        EXPECT_EQ(width->value(), 6000);
        // 6000 x 4000 is 24 million pixels, under the 50 million allowed.
        EXPECT_TRUE(Ok(&d)->isEnabled());
        percent->setValue(300); // 9000 x 6000: 54 MP
        EXPECT_FALSE(Ok(&d)->isEnabled());
        EXPECT_FALSE(Child<QLabel>(&d, "note")->text().isEmpty());
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "Return does not take a size that cannot be had";
        // 7500 x 5000 is 37.5 million, so OK must come back after having been disabled.
        percent->setValue(250);
        EXPECT_TRUE(Ok(&d)->isEnabled());
        Ok(&d)->click();
    }));
    EXPECT_EQ(dlg.m_size, cv::Size(7500, 5000));
}

TEST(SelectSizeDialog, StartsAtTheSelectionAndStaysInsideThePicture) {
    SelectSizeDialog dlg({10, 20, 30, 40}, {400, 300});
    EXPECT_TRUE(Drive<SelectSizeDialog>(dlg, [](SelectSizeDialog& d) {
        auto* width = Child<QSpinBox>(&d, "width");
        auto* x = Child<QSpinBox>(&d, "x");
        auto* y = Child<QSpinBox>(&d, "y");
        EXPECT_EQ(width->value(), 30);
        EXPECT_EQ(x->value(), 10);
        EXPECT_EQ(d.focusWidget(), width);
        Type(d.focusWidget(), "390");
        // 400 - 390 = 10, so the corner at 10 just fits and stays.
        EXPECT_EQ(x->maximum(), 10) << "the corner makes room for the width";
        EXPECT_EQ(x->value(), 10);
        Child<QSpinBox>(&d, "height")->setValue(300);
        // A height of 300 fills the picture and leaves 300 - 300 = 0, which pushes the corner up
        // from 20.
        EXPECT_EQ(y->value(), 0);
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    }));
    EXPECT_EQ(dlg.m_selection, cv::Rect(10, 0, 390, 300));

    // An empty rectangle stands for no selection.
    SelectSizeDialog whole({}, {400, 300});
    EXPECT_TRUE(Drive<SelectSizeDialog>(whole, [](SelectSizeDialog& d) { Ok(&d)->click(); }));
    EXPECT_EQ(whole.m_selection, cv::Rect(0, 0, 400, 300)) << "no selection starts at the whole";
}

} // namespace
