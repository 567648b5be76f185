/*
 * Moves a named picture window onto a black cover laid over its host window, and later puts both
 * back. Enter records the window's state and the picture's parent before it changes either, and
 * Leave works from those records. The cover's pointer doubles as the active flag, so a second
 * Enter or a stray Leave does nothing.
 */
#include "platform/FullScreen.h"

#include "platform/DisplayWindows.h"
#include "platform/ZoomView.h"

#include <QEvent>
#include <QPalette>

namespace platform {

namespace {

// Black, filling its window, with the picture window kept at its centre as it resizes.
class Cover : public QWidget {
public:
    explicit Cover(QWidget* window) : QWidget(window) {
        QPalette black = palette();
        black.setColor(QPalette::Window, Qt::black);
        setPalette(black);
        setAutoFillBackground(true);
        setGeometry(window->rect());
        // A child gets no event when its parent resizes, so the cover watches the window to follow
        // its size.
        window->installEventFilter(this);
    }

    void Hold(QWidget* picture) {
        m_picture = picture;
        picture->installEventFilter(this);
        Centre();
    }
    void Release() {
        if (m_picture)
            m_picture->removeEventFilter(this);
        m_picture = nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            if (watched == parentWidget())
                setGeometry(parentWidget()->rect());
            else if (watched == m_picture)
                Centre();
        }
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        Centre();
    }

private:
    // A 1920 wide cover puts a 1000 wide picture at x = 460; a picture wider than the cover gets a
    // negative x and is cut on both sides.
    void Centre() {
        if (m_picture)
            m_picture->move((width() - m_picture->width()) / 2,
                            (height() - m_picture->height()) / 2);
    }

    QPointer<QWidget> m_picture;
};

} // namespace

FullScreenView::~FullScreenView() {
    Leave();
}

void FullScreenView::Enter(QWidget* window, const std::string& name) {
    QWidget* picture = GetWindowHandle(name);
    if (active() || !window || !picture)
        return;
    m_window = window;
    m_states = window->windowState();
    m_geometry = window->saveGeometry();
    m_frame = picture->parentWidget();
    m_picture = picture;
    auto* cover = new Cover(window);
    m_cover = cover;
    cover->show();
    cover->raise();
    picture->setParent(cover);
    // setParent hides a widget, so it has to be shown again.
    picture->show();
    if (auto* view = dynamic_cast<ZoomView*>(picture))
        view->setFitFromFull(true);
    cover->Hold(picture);
    cover->setFocus();
    window->setWindowState(m_states | Qt::WindowFullScreen);
}

void FullScreenView::Leave() {
    if (!active())
        return;
    if (m_picture) {
        static_cast<Cover*>(m_cover.data())->Release();
        if (auto* view = dynamic_cast<ZoomView*>(m_picture.data()))
            view->setFitFromFull(false);
        // The picture has to leave the cover before the delete below, since deleting a widget
        // deletes its children.
        SetParent(m_picture, m_frame);
    }
    delete m_cover.data();
    if (m_window) {
        m_window->setWindowState(m_states);
        // A maximized or full-screen window takes its size from its state instead.
        if (!(m_states & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            m_window->restoreGeometry(m_geometry);
    }
    m_window.clear();
    m_frame.clear();
    m_picture.clear();
}

} // namespace platform
