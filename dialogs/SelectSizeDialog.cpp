/*
 * Lets the user type a rectangle of the picture as a size and a top-left corner. Each change of a
 * box runs UpdateRanges, which limits the corner by the size, and OK copies the four boxes into
 * m_selection. Run has to return true before m_selection counts as the user's choice.
 */
#include "dialogs/SelectSizeDialog.h"

#include "platform/ModalHook.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QSpinBox* Field(QWidget* parent, const char* name, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setSuffix(QStringLiteral(" pixels"));
    // The range must take in the value before setValue, or a spin box's default maximum of 99
    // would cut a side of 640; UpdateRanges sets the final limits later.
    box->setRange(0, std::max(value, 1));
    box->setValue(value);
    return box;
}

} // namespace

SelectSizeDialog::SelectSizeDialog(cv::Rect current, cv::Size bounds, QWidget* parent)
    : QDialog(parent), m_bounds(bounds) {
    setWindowTitle(QStringLiteral("Select Size"));
    const cv::Rect whole(0, 0, bounds.width, bounds.height);
    // A selection partly outside is cut to the picture: 100 × 100 at (600, 400) in 640 × 480
    // starts as 40 × 80.
    const cv::Rect start = (current & whole).empty() ? whole : (current & whole);
    m_selection = start;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("The picture is %1 \u00d7 %2 pixels.").arg(bounds.width).arg(bounds.height),
        this));
    auto* form = new QFormLayout;
    m_width = Field(this, "width", start.width);
    m_height = Field(this, "height", start.height);
    m_x = Field(this, "x", start.x);
    m_y = Field(this, "y", start.y);
    form->addRow(QStringLiteral("&Width:"), m_width);
    form->addRow(QStringLiteral("&Height:"), m_height);
    form->addRow(QStringLiteral("From the &left:"), m_x);
    form->addRow(QStringLiteral("From the &top:"), m_y);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    UpdateRanges();
    for (QSpinBox* box : {m_width, m_height, m_x, m_y})
        connect(box, &QSpinBox::valueChanged, this, [this] { UpdateRanges(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Text still being typed becomes values before any is read, the size first because it
        // limits the corner.
        for (QSpinBox* box : {m_width, m_height, m_x, m_y})
            box->interpretText();
        m_selection = cv::Rect(m_x->value(), m_y->value(), m_width->value(), m_height->value());
        m_accepted = true;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool SelectSizeDialog::Run() {
    m_accepted = false;
    platform::testkit::detail::ModalStarting(this);
    exec();
    return m_accepted;
}

void SelectSizeDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_width->setFocus(Qt::OtherFocusReason);
    m_width->selectAll();
}

void SelectSizeDialog::UpdateRanges() {
    // Narrowing a range can change a value, and its signal would call this method again.
    const QSignalBlocker block_w(m_width), block_h(m_height), block_x(m_x), block_y(m_y);
    // The size wins: a wider selection moves left rather than be cut.
    m_width->setRange(1, m_bounds.width);
    m_height->setRange(1, m_bounds.height);
    // In a picture 640 wide, x = 600 with the width raised to 100 drops to 540.
    m_x->setRange(0, m_bounds.width - m_width->value());
    m_y->setRange(0, m_bounds.height - m_height->value());
}
