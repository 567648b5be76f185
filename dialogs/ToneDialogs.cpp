/*
 * Runs the Levels and Curves dialogs, in which the user shapes tones per channel or for all
 * channels at once while a reduced copy shows the result. Both count the picture's samples once,
 * keep every channel's settings in one PreviewParams, and on each change hand it to the command,
 * whose edit Preview runs on the reduced copy. The channel chooser's item data is the index shared
 * by the settings, the counts and the drawing colours. Changing channel or resetting loads the
 * settings into the controls first and then redraws. The params are returned on OK, and nothing on
 * Cancel.
 */
#include "dialogs/ToneDialogs.h"

#include "dialogs/ImgPreview.h"
#include "imaging/Histogram.h"
#include "platform/ErrorText.h"
#include "platform/ImageConversion.h"
#include "platform/MessageBox.h"
#include "platform/ModalHook.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The histogram's counts behind the sliders or the curve: of one channel (1 to 3), or of all
// channels together (0).
struct Counts {
    SampleCounts counts;
    // Channel n reads counts.bins[n - 1], while 0 adds up every channel bin by bin. A gray picture
    // is asked for with 0 and so gives its single channel.
    std::array<int, 256> Of(int channel) const {
        std::array<int, 256> bins{};
        for (int c = 0; c < counts.channels; ++c)
            if (channel == 0 || channel == c + 1)
                for (int v = 0; v < 256; ++v)
                    bins[v] += counts.bins[c][v];
        return bins;
    }
};

// Bars of the counts over a rectangle, scaled to the highest bin but one, so a single spike
// (a black border, say) does not flatten the rest.
void PaintCounts(QPainter& painter, const QRectF& area, const std::array<int, 256>& bins,
                 const QColor& colour) {
    std::array<int, 256> sorted = bins;
    std::sort(sorted.begin(), sorted.end());
    // Index 254 of the 256 sorted bins is the second highest. With bins of 9000, 300 and 150, the
    // scale is 300: the first bar is clipped to full height, the second just fills it and the
    // third reaches half. The floor of 1 avoids dividing by zero when at most one bin holds
    // anything.
    const double top = std::max(1, sorted[254]);
    QPainterPath path;
    path.moveTo(area.left(), area.bottom());
    for (int v = 0; v < 256; ++v) {
        const double x = area.left() + area.width() * v / 256.0;
        const double h = std::min(1.0, bins[v] / top) * area.height();
        // Two points per bin draw a flat step as wide as the bin, so the outline is a row of bars
        // and not a slope between counts.
        path.lineTo(x, area.bottom() - h);
        path.lineTo(x + area.width() / 256.0, area.bottom() - h);
    }
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    painter.fillPath(path, colour);
}

// The colour of a channel's drawing: channels 1..3 of blue-green-red, or of a gray picture.
QColor ChannelColour(int channel, bool gray) {
    if (gray || channel == 0)
        return QColor(90, 90, 90);
    static const QColor kColours[] = {QColor(40, 80, 220), QColor(30, 150, 50),
                                      QColor(210, 40, 40)};
    // Channel 0 has already returned above, so the index runs from 0 to 2 for channels 1 to 3.
    return kColours[channel - 1];
}

// The channel chooser: every channel together, then red, green and blue (the picture's
// channels 2, 1, 0); a gray picture has one.
QComboBox* ChannelBox(bool gray, QWidget* parent) {
    auto* box = new QComboBox(parent);
    if (gray) {
        // The item data is 0 as for all channels together, so the settings of a gray picture sit
        // at index 0. The box is disabled because there is nothing to choose.
        box->addItem(QStringLiteral("Gray"), 0);
        box->setEnabled(false);
    } else {
        box->addItem(QStringLiteral("All channels"), 0);
        box->addItem(QStringLiteral("Red"), 3);
        box->addItem(QStringLiteral("Green"), 2);
        box->addItem(QStringLiteral("Blue"), 1);
    }
    return box;
}

// The chooser with its label, on a row of its own at the end of `layout`.
QComboBox* AddChannelRow(QBoxLayout* layout, bool gray, QWidget* parent) {
    auto* row = new QHBoxLayout;
    QComboBox* channel = ChannelBox(gray, parent);
    auto* label = new QLabel(QStringLiteral("&Channel:"), parent);
    // The buddy makes the label's Alt+C shortcut move the focus to the chooser.
    label->setBuddy(channel);
    row->addWidget(label);
    row->addWidget(channel);
    row->addStretch();
    layout->addLayout(row);
    return channel;
}

// The live preview: the reduced copy through the chosen edit, shown twice its size when the
// copy is small against the dialog.
class Preview {
public:
    // The reduced copy is made once and serves every later Show. The label belongs to `parent`,
    // which must outlive the calls to Show, and `name` is kept as a pointer, so it has to stay
    // valid too; the callers pass literals.
    Preview(const cv::Mat& image, const platform::DisplayColours& colours, const char* name,
            QWidget* parent)
        : m_source(ReducedCopy(image)), m_colours(colours), m_name(name),
          m_label(new QLabel(parent)) {
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setMinimumSize(m_source.cols * kScale, m_source.rows * kScale);
    }
    QLabel* Label() const { return m_label; }
    const cv::Mat& Source() const { return m_source; }

    // Runs the edit on the reduced copy into a new result, so the settings are applied afresh at
    // each step and do not add up. Only three-channel 8-bit results go through the display
    // colours. Exceptions end here, since Qt does not support throwing them through its event
    // handling; after a failure in the edit or the conversion, the label keeps its last picture.
    void Show(const ChosenEdit& edit) {
        try {
            cv::Mat result;
            edit(m_processor, m_source, result);
            if (m_colours.Converts() && result.type() == CV_8UC3)
                m_colours.Apply(result);
            const QImage picture = platform::ToQImage(result);
            m_label->setPixmap(QPixmap::fromImage(picture.scaled(
                picture.size() * kScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        } catch (...) {
            // Once per dialog: every further step would fail the same way.
            if (!m_failed)
                platform::ErrorBox(m_label->window(),
                                   platform::FailureText(std::string(m_name) + " preview"));
            m_failed = true;
        }
    }

private:
    static constexpr int kScale = 2;
    cv::Mat m_source;
    platform::DisplayColours m_colours;
    const char* m_name;
    QLabel* m_label;
    ImgProcessor m_processor;
    bool m_failed = false;
};

// OK and Cancel; Return accepts, Escape cancels.
QDialogButtonBox* Buttons(QDialog& dialog) {
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, &dialog);
    // Only OK and Cancel close the dialog. Reset has no connection here: each dialog connects its
    // own, as the settings to clear differ.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    return buttons;
}

bool RunModal(QDialog& dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    // The hook has to come before exec, which does not return until the dialog closes.
    platform::testkit::detail::ModalStarting(&dialog);
    return dialog.exec() == QDialog::Accepted;
}

// ---- Levels

// The histogram of the chosen channel with the input black, gamma and white marked under it.
class LevelsHistogram : public QWidget {
public:
    // The counts are held by reference, so the caller's object must outlive the widget; the dialog
    // functions declare theirs before the QDialog that owns it.
    LevelsHistogram(const Counts& counts, bool gray, QWidget* parent)
        : QWidget(parent), m_counts(counts), m_gray(gray) {
        setMinimumSize(256 + 2 * kMargin, 110);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void Set(int channel, const Levels& levels) {
        m_channel = channel;
        m_levels = levels;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The 12 pixels left below the plot hold the markers, which reach 10 below it, and the
        // side margins take the half of a marker that sticks out at either end.
        const QRectF area(kMargin, 4, width() - 2 * kMargin, height() - 16);
        painter.fillRect(area, Qt::white);
        PaintCounts(painter, area, m_counts.Of(m_channel), ChannelColour(m_channel, m_gray));
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(area);
        // Markers under the plot: black, the gamma's mid-tone and white.
        const auto at = [&](double v) { return area.left() + area.width() * (v + 0.5) / 256.0; };
        // The sliders move independently, so white can be set at or below black; drawing it at
        // least one step above keeps the mid-tone between the two.
        const double white = std::max(m_levels.white, m_levels.black + 1);
        // Solves t^(1/gamma) = 0.5 for the input t, giving 0.5^gamma of the way from black to
        // white. With black 0 and white 255, gamma 1 puts the marker at 127.5 and gamma 2 at
        // 63.75, so a higher gamma moves it towards black.
        const double mid =
            m_levels.black + (white - m_levels.black) * std::pow(0.5, m_levels.gamma);
        const std::pair<double, QColor> marks[] = {
            {m_levels.black, Qt::black}, {mid, QColor(128, 128, 128)}, {white, Qt::white}};
        for (const auto& [value, fill] : marks) {
            const double x = at(value);
            const QPointF triangle[] = {
                {x, area.bottom() + 1}, {x - 5, area.bottom() + 10}, {x + 5, area.bottom() + 10}};
            painter.setPen(Qt::black);
            painter.setBrush(fill);
            painter.drawPolygon(triangle, 3);
        }
    }

private:
    static constexpr int kMargin = 7;
    const Counts& m_counts;
    bool m_gray;
    int m_channel = 0;
    Levels m_levels;
};

QSlider* LevelSlider(int min, int max, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(min, max);
    slider->setSingleStep(1);
    // A page step is a fifth of the range: 50 for the input black's 0 to 254, 40 for gamma's 0 to
    // 200.
    slider->setPageStep(std::max(1, (max - min) / 5));
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->setMinimumWidth(256);
    return slider;
}

// ---- Curves

// The curve of the chosen channel over its histogram. A click adds a point, a drag moves it,
// and a drag off the square takes it away; the end points stay at either side. By keyboard:
// Left and Right choose a point, Up and Down move it (Page Up and Down by a fifth), Insert adds
// one half way to the next, Delete removes it.
class CurveEditor : public QWidget {
public:
    // m_curve is kept in strictly rising order of x with its two end points always present; Move,
    // the mouse handlers and the Insert and Delete keys all rely on this. The counts are held by
    // reference and must outlive the widget.
    CurveEditor(const Counts& counts, bool gray, QWidget* parent)
        : QWidget(parent), m_counts(counts), m_gray(gray) {
        setFixedSize(256 + 2 * kMargin, 256 + 2 * kMargin);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
        setAccessibleName(QStringLiteral("Curve"));
    }
    // Called after the curve changes through mouse or keyboard, but not by Set, so whoever calls
    // Set has to refresh the preview.
    std::function<void()> changed;

    void Set(int channel, const Curve& curve) {
        m_channel = channel;
        m_curve = curve;
        // Channels can have different numbers of points, so the selection is pulled back to the
        // last one: index 4 becomes 1 on a curve of two points. A drag under way ends, as its
        // index belonged to the old curve.
        m_selected = std::min<int>(m_selected, int(m_curve.size()) - 1);
        m_dragged = -1;
        update();
    }
    // The curve as it stands, without a point being dragged off.
    Curve Shown() const {
        // A copy is cut and m_curve keeps the point, so dragging it back onto the square before
        // the button is released restores it.
        Curve shown = m_curve;
        if (m_dragged >= 0 && m_off)
            shown.erase(shown.begin() + m_dragged);
        return shown;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(kMargin, kMargin, 256, 256);
        painter.fillRect(area, Qt::white);
        PaintCounts(painter, area, m_counts.Of(m_channel),
                    ChannelColour(m_channel, m_gray).lighter(170));
        painter.setPen(QPen(QColor(215, 215, 215), 1));
        // Lines at 64, 128 and 192 divide the square into quarters; the diagonal after them is the
        // curve that changes nothing.
        for (int i = 1; i < 4; ++i) {
            painter.drawLine(QPointF(area.left() + 64 * i, area.top()),
                             QPointF(area.left() + 64 * i, area.bottom()));
            painter.drawLine(QPointF(area.left(), area.top() + 64 * i),
                             QPointF(area.right(), area.top() + 64 * i));
        }
        painter.drawLine(area.bottomLeft(), area.topRight());
        painter.setPen(QColor(160, 160, 160));
        painter.drawRect(area);
        const Curve shown = Shown();
        // The line is drawn from the table for all 256 inputs, so it shows the curve between the
        // points as CurveTable computes it, already without a point that is dragged off.
        const ToneTable table = CurveTable(shown);
        QPainterPath path;
        for (int x = 0; x < 256; ++x) {
            const QPointF p = Place(x, table[x]);
            if (x == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        const QColor line = m_channel == 0 ? Qt::black : ChannelColour(m_channel, m_gray);
        painter.setPen(QPen(line, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        // Goes through m_curve rather than the shown copy because m_dragged and m_selected index
        // m_curve; in the copy, the points after a removed one have moved down by one.
        for (int i = 0; i < int(m_curve.size()); ++i) {
            if (i == m_dragged && m_off)
                continue;
            const bool chosen = i == m_selected && hasFocus();
            painter.setPen(QPen(Qt::black, chosen ? 2 : 1));
            painter.setBrush(i == m_dragged || chosen ? line : QColor(Qt::white));
            painter.drawEllipse(Place(m_curve[i].x, m_curve[i].y), 4, 4);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const QPointF pos = event->position();
        int nearest = -1;
        // Starting at the grab radius makes it the limit as well: a point more than 7 pixels away
        // is never taken, and among the others the closest wins.
        double best = kGrab;
        for (int i = 0; i < int(m_curve.size()); ++i) {
            const double d = QLineF(pos, Place(m_curve[i].x, m_curve[i].y)).length();
            if (d <= best) {
                best = d;
                nearest = i;
            }
        }
        if (nearest < 0) {
            const CurvePoint p = ValueAt(pos);
            // The first point at or right of the click gives the place that keeps the order. With
            // points at x = 0, 100 and 255, a click at 150 is inserted at index 2, while one at
            // 100 takes the existing point, since two points may not share an input.
            const auto after = std::find_if(m_curve.begin(), m_curve.end(),
                                            [&](const CurvePoint& q) { return q.x >= p.x; });
            if (after != m_curve.end() && after->x == p.x) {
                nearest = int(after - m_curve.begin()); // that input has its point: take it
            } else {
                nearest = int(after - m_curve.begin());
                m_curve.insert(m_curve.begin() + nearest, p);
            }
        }
        m_dragged = m_selected = nearest;
        m_off = false;
        // Moves the point to the pointer at once and reports it, so a click without a drag already
        // changes the curve.
        Move(pos);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragged >= 0)
            Move(event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_dragged < 0 || event->button() != Qt::LeftButton)
            return;
        // The last position decides whether the point is off. The erase below then needs no check
        // for the ends, because Move never marks them as off.
        Move(event->position());
        if (m_off) {
            m_curve.erase(m_curve.begin() + m_dragged);
            m_selected = std::max(0, m_dragged - 1);
        }
        m_dragged = -1;
        m_off = false;
        // Reported again after the erase, when m_curve and Shown agree.
        Changed();
    }

    // Left and Right only choose a point and need just the repaint at the end; the keys that alter
    // the curve also call Changed to pass it on.
    void keyPressEvent(QKeyEvent* event) override {
        const int last = int(m_curve.size()) - 1;
        CurvePoint& p = m_curve[m_selected];
        switch (event->key()) {
        case Qt::Key_Left:
            m_selected = std::max(0, m_selected - 1);
            break;
        case Qt::Key_Right:
            m_selected = std::min(last, m_selected + 1);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // 51 is a fifth of 255, so five page steps cross the whole range. The clamp below
            // stops at the edge: from 250, Page Up gives 255.
            const int step = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ? 1 : 51;
            const bool up = event->key() == Qt::Key_Up || event->key() == Qt::Key_PageUp;
            p.y = std::clamp(p.y + (up ? step : -step), 0, 255);
            Changed();
            break;
        }
        case Qt::Key_Insert:
            // There must be a free input between the two points: x = 10 and 13 give a new point at
            // 11, while 10 and 11 leave no room and nothing happens.
            if (m_selected < last && m_curve[m_selected + 1].x - p.x > 1) {
                const CurvePoint& next = m_curve[m_selected + 1];
                const int x = (p.x + next.x) / 2;
                // The height is read from the present curve, so the new point starts on the line
                // already drawn.
                const int y = CurveTable(m_curve)[x];
                // The insert may move the vector's storage, so p and next must not be used after
                // it.
                m_curve.insert(m_curve.begin() + m_selected + 1, {x, y});
                ++m_selected;
                Changed();
            }
            break;
        case Qt::Key_Delete:
            // The end points cannot be deleted, so the curve never has fewer than two points. The
            // selection goes to the point before the deleted one, which always exists.
            if (m_selected > 0 && m_selected < last) {
                m_curve.erase(m_curve.begin() + m_selected);
                --m_selected;
                Changed();
            }
            break;
        default:
            // Other keys go to the base class, which ignores them, so that Return and Escape still
            // reach the dialog.
            QWidget::keyPressEvent(event);
            return;
        }
        update();
    }
    // The chosen point is marked only while the editor has the focus, so gaining or losing it
    // needs a repaint.
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    static constexpr int kMargin = 8;
    static constexpr double kGrab = 7;
    static constexpr double kOff = 24; // this far outside the square a dragged point is gone

    // Maps input and output to the middle of a pixel, with y turned over because widget
    // coordinates grow downwards: (0, 0) lands at (8.5, 263.5) and (255, 255) at (263.5, 8.5).
    QPointF Place(double x, double y) const {
        return {kMargin + x * 255.0 / 255.0 + 0.5, kMargin + (255 - y) + 0.5};
    }
    // The inverse of Place, rounded to whole values. Positions outside the square are clamped, so
    // a pointer to the left of it gives input 0.
    CurvePoint ValueAt(QPointF pos) const {
        return {std::clamp(int(std::lround(pos.x() - kMargin - 0.5)), 0, 255),
                std::clamp(int(std::lround(255 - (pos.y() - kMargin - 0.5))), 0, 255)};
    }

    void Move(QPointF pos) {
        const int last = int(m_curve.size()) - 1;
        const bool end = m_dragged == 0 || m_dragged == last;
        const QRectF square(kMargin, kMargin, 256, 256);
        // The square spans 8 to 264 in widget coordinates, so an inner point is off once the
        // pointer leaves -16 to 288 in either direction. The ends are never off.
        m_off = !end && !square.adjusted(-kOff, -kOff, kOff, kOff).contains(pos);
        CurvePoint p = ValueAt(pos);
        if (end) {
            p.x = m_curve[m_dragged].x; // the ends keep their sides
        } else {
            // Stays at least one input away from both neighbours: between points at 100 and 110, x
            // can be 101 to 109. This keeps the order strict, which in turn keeps the clamp's
            // lower bound from passing its upper one.
            p.x = std::clamp(p.x, m_curve[m_dragged - 1].x + 1, m_curve[m_dragged + 1].x - 1);
        }
        m_curve[m_dragged] = p;
        Changed();
    }
    void Changed() {
        update();
        // The callback is optional, and calling an empty std::function would throw.
        if (changed)
            changed();
    }

    const Counts& m_counts;
    bool m_gray;
    int m_channel = 0;
    Curve m_curve = StraightCurve();
    int m_selected = 0;
    int m_dragged = -1;
    bool m_off = false;
};

} // namespace

double GammaOf(int position) {
    return std::pow(10.0, (position - 100) / 100.0);
}

std::optional<PreviewParams> RunLevelsDialog(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours) {
    const bool gray = image.channels() == 1;
    // Declared before the dialog so that it is destroyed after it; the histogram widget keeps a
    // reference.
    const Counts counts{CountSamples(image)};
    PreviewParams params;
    // A reference into params, so what the sliders write is at once part of what the preview and
    // the caller get.
    LevelsSettings& settings = params.levels;

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Levels"));
    auto* layout = new QVBoxLayout(&dialog);
    QComboBox* channel = AddChannelRow(layout, gray, &dialog);
    // Over the sliders' column, so its markers stand above their thumbs.
    auto* histogram = new LevelsHistogram(counts, gray, &dialog);

    struct Row {
        const char* caption;
        int min, max;
    };
    const Row rows[] = {{"Input &black", 0, 254},
                        {"&Gamma", 0, 200},
                        {"Input &white", 1, 255},
                        {"Output bl&ack", 0, 255},
                        {"Output w&hite", 0, 255}};
    auto* grid = new QGridLayout;
    QSlider* sliders[5];
    QLabel* values[5];
    for (int i = 0; i < 5; ++i) {
        auto* label = new QLabel(QString::fromUtf8(rows[i].caption), &dialog);
        sliders[i] = LevelSlider(rows[i].min, rows[i].max, &dialog);
        // The caption without its shortcut mark, so that a screen reader gets the plain words.
        sliders[i]->setAccessibleName(label->text().remove('&'));
        label->setBuddy(sliders[i]);
        values[i] = new QLabel(&dialog);
        // Wide enough for gamma's longest text, 10.00, so the columns do not shift as the numbers
        // change.
        values[i]->setMinimumWidth(values[i]->fontMetrics().horizontalAdvance("00.00") + 4);
        values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Rows start at 1 because row 0 holds the histogram.
        grid->addWidget(label, i + 1, 0);
        grid->addWidget(sliders[i], i + 1, 1);
        grid->addWidget(values[i], i + 1, 2);
    }
    grid->addWidget(histogram, 0, 1);
    layout->addLayout(grid);
    Preview preview(image, colours, "Levels", &dialog);
    layout->addWidget(preview.Label());
    QDialogButtonBox* buttons = Buttons(dialog);
    layout->addWidget(buttons);

    const auto chosen = [&] { return channel->currentData().toInt(); };
    // Set while load moves the sliders. Each setValue that changes a slider emits valueChanged,
    // and without the flag the first would make refresh store the other sliders' old positions
    // into the newly chosen channel: going from Red with white 200 to Green would give Green 200
    // as well.
    bool loading = false;
    // The chosen channel's settings onto the sliders.
    const auto load = [&] {
        const Levels& l = settings.levels[chosen()];
        loading = true;
        sliders[0]->setValue(l.black);
        // The inverse of GammaOf, rounded to a slider position: gamma 1 gives 100 and gamma 10
        // gives 200.
        sliders[1]->setValue(int(std::lround(100 + 100 * std::log10(l.gamma))));
        sliders[2]->setValue(l.white);
        sliders[3]->setValue(l.out_black);
        sliders[4]->setValue(l.out_white);
        loading = false;
    };
    // Takes the sliders into the chosen channel, then updates the numbers, the histogram's markers
    // and the preview from the settings. It has to follow every load, during which the sliders'
    // own signals are ignored.
    const auto refresh = [&] {
        Levels& l = settings.levels[chosen()];
        if (!loading) {
            l.black = sliders[0]->value();
            l.gamma = GammaOf(sliders[1]->value());
            l.white = sliders[2]->value();
            l.out_black = sliders[3]->value();
            l.out_white = sliders[4]->value();
        }
        values[0]->setNum(l.black);
        values[1]->setText(QString::number(l.gamma, 'f', 2));
        values[2]->setNum(l.white);
        values[3]->setNum(l.out_black);
        values[4]->setNum(l.out_white);
        histogram->Set(chosen(), l);
        preview.Show(command.With(params));
    };
    for (QSlider* slider : sliders)
        QObject::connect(slider, &QSlider::valueChanged, &dialog, [&] {
            if (!loading)
                refresh();
        });
    // The chooser already holds the new channel here, and the old one's settings were stored as
    // its sliders moved, so nothing needs saving before load.
    QObject::connect(channel, &QComboBox::currentIndexChanged, &dialog, [&] {
        load();
        refresh();
    });
    QObject::connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, &dialog, [&] {
        // Clears the settings of every channel, not just the one on show.
        settings = LevelsSettings{};
        load();
        refresh();
    });
    // Fills the sliders, numbers and preview before the dialog opens.
    load();
    refresh();
    sliders[0]->setFocus();
    if (!RunModal(dialog))
        return std::nullopt;
    return params;
}

std::optional<PreviewParams> RunCurvesDialog(const EditCommand& command, const cv::Mat& image,
                                             const platform::DisplayColours& colours) {
    const bool gray = image.channels() == 1;
    // Outlives the dialog and its editor, which refers to it.
    const Counts counts{CountSamples(image)};
    PreviewParams params;
    CurvesSettings& settings = params.curves;

    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Curves"));
    auto* layout = new QHBoxLayout(&dialog);
    auto* left = new QVBoxLayout;
    QComboBox* channel = AddChannelRow(left, gray, &dialog);
    auto* editor = new CurveEditor(counts, gray, &dialog);
    left->addWidget(editor);
    auto* hint = new QLabel(QStringLiteral("Click to add a point, drag it to move it, drag it "
                                           "off the square to remove it."),
                            &dialog);
    hint->setWordWrap(true);
    hint->setMaximumWidth(editor->width());
    left->addWidget(hint);
    layout->addLayout(left);
    auto* right = new QVBoxLayout;
    Preview preview(image, colours, "Curves", &dialog);
    right->addWidget(preview.Label());
    right->addStretch();
    QDialogButtonBox* buttons = Buttons(dialog);
    right->addWidget(buttons);
    layout->addLayout(right);

    const auto chosen = [&] { return channel->currentData().toInt(); };
    // Each change goes straight into the chosen channel's settings, so changing channel needs no
    // saving step. Shown leaves out a point being dragged off, so the preview shows its removal
    // before the button is released.
    editor->changed = [&] {
        settings.curves[chosen()] = editor->Shown();
        preview.Show(command.With(params));
    };
    // The editor keeps the dragged-off point until the drag ends; the settings never do.
    QObject::connect(channel, &QComboBox::currentIndexChanged, &dialog, [&] {
        // Set does not call `changed`, so the preview is asked for separately, here as well as on
        // Reset and at the start.
        editor->Set(chosen(), settings.curves[chosen()]);
        preview.Show(command.With(params));
    });
    QObject::connect(buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, &dialog, [&] {
        // Every channel's curve is reset, and the editor then has to be given the chosen one again
        // because it works on its own copy.
        settings = CurvesSettings{};
        editor->Set(chosen(), settings.curves[chosen()]);
        preview.Show(command.With(params));
    });
    // Index 0 matches the chooser's first item, which is current when the dialog opens.
    editor->Set(0, settings.curves[0]);
    preview.Show(command.With(params));
    editor->setFocus();
    // Cancel drops params with all the edits; OK returns the curves of every channel, not only the
    // one on show.
    if (!RunModal(dialog))
        return std::nullopt;
    return params;
}
