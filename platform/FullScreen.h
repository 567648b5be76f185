#pragma once

// A named display window shown alone over the whole screen, on black: its window goes full
// screen under a black cover that holds the picture window, centred and fitted from the full
// image. Leaving puts the picture window back in its frame and the window as it was. The
// window's own shortcuts and keys keep working, since the cover is a child of it.

#include <QPointer>
#include <QWidget>
#include <string>

namespace platform {

class FullScreenView {
public:
    FullScreenView() = default;
    ~FullScreenView();
    FullScreenView(const FullScreenView&) = delete;
    FullScreenView& operator=(const FullScreenView&) = delete;

    // Shows display window `name` over the whole of `window`, which goes full screen. Does
    // nothing while already showing, or without such a window.
    void Enter(QWidget* window, const std::string& name);
    void Leave();
    bool active() const { return !m_cover.isNull(); }
    // The black cover, while active.
    QWidget* cover() const { return m_cover.data(); }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_cover;
    QPointer<QWidget> m_frame; // where the picture window was
    QPointer<QWidget> m_picture;
    Qt::WindowStates m_states;
    QByteArray m_geometry;
};

} // namespace platform
