/*
 * Keeps a registry of named windows, each a top-level outer widget and the ZoomView that shows its
 * picture. The imshow() overloads create the pair when needed and hand the view its image; the
 * other calls by name mostly look the view up and forward to it, giving a neutral answer when
 * there is none. A view can be moved into a dialog's frame, and its outer window then stays hidden
 * as a home to return to. ReleaseDisplayWindows() has to run before such a host is destroyed,
 * because Qt deletes child widgets with their parent.
 */
#include "platform/DisplayWindows.h"

#include "platform/ImageConversion.h"
#include "platform/Types.h"
#include "platform/ZoomView.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <opencv2/core.hpp>

namespace platform {

namespace {

// Both pointers turn null by themselves when Qt deletes the widget, so an entry can outlast its
// window and has to be checked before use.
struct Entry {
    QPointer<QWidget> outer;
    QPointer<ZoomView> picture;
};

std::map<std::string, Entry>& Registry() {
    static std::map<std::string, Entry> registry;
    return registry;
}

// Returns the pair of that name, building it if either half is gone. The reference stays valid
// while other names are added, as std::map does not move its elements.
Entry& Create(const std::string& name, bool show_outer) {
    Entry& entry = Registry()[name];
    // An existing pair comes back untouched, whatever show_outer says, so showing a picture
    // embedded in a frame does not bring its hidden outer window up.
    if (entry.picture && entry.outer)
        return entry;
    delete entry.outer.data(); // a half-dead pair: start afresh
    entry.outer = new QWidget(nullptr, Qt::Window);
    entry.outer->setWindowTitle(QString::fromStdString(name));
    entry.picture = new ZoomView(entry.outer);
    entry.picture->move(0, 0);
    if (show_outer)
        entry.outer->show();
    return entry;
}

} // namespace

void namedWindow(const std::string& name, int /*flags: pictures always show at their size*/) {
    Create(name, true);
}

namespace {

// Throws cv::Exception unless the picture is a non-empty, two-dimensional 8-bit image of 1, 3 or 4
// channels. Callers run it before converting, so a null QImage afterwards can be taken as lack of
// memory.
void CheckShowable(const cv::Mat& picture) {
    CV_Assert(!picture.empty() && picture.cols > 0 && picture.rows > 0);
    const int type = picture.type();
    if (picture.dims != 2 || (type != CV_8UC1 && type != CV_8UC3 && type != CV_8UC4))
        CV_Error(cv::Error::StsUnsupportedFormat, "display windows show 8-bit pictures only");
}

} // namespace

Picture PreparePicture(const cv::Mat& picture) {
    CheckShowable(picture);
    QImage image = ToQImage(picture);
    // A type it takes: a null copy means that Qt found no memory for it.
    if (image.isNull())
        CV_Error(cv::Error::StsNoMem, "no memory for the copy of a picture to show");
    return {std::move(image)};
}

// Taken by value and moved on, so the pixels are passed along by reference count instead of being
// copied.
Picture SharePicture(cv::Mat picture) {
    CheckShowable(picture);
    QImage image = SharedQImage(std::move(picture));
    if (image.isNull())
        CV_Error(cv::Error::StsNoMem, "no memory for a picture to show");
    return {std::move(image)};
}

void imshow(const std::string& name, const Picture& picture) {
    CV_Assert(!picture.image.isNull());
    Entry& entry = Create(name, true); // the existing window, or a new one
    entry.picture->setPicture(picture.image);
    entry.picture->show();
    // The outer window follows the picture's size only while it still holds it; once the view sits
    // in a frame, the frame's size is left alone.
    if (entry.picture->parentWidget() == entry.outer)
        entry.outer->resize(entry.picture->size());
}

void imshow(const std::string& name, const cv::Mat& picture) {
    // The copy is made before the window is looked up or created, so a failure here leaves
    // everything as it was.
    imshow(name, PreparePicture(picture));
}

void imshow(const std::string& name, const Picture& fitted, const cv::Mat& full,
            std::function<void(cv::Mat&)> colours) {
    CV_Assert(!fitted.image.isNull());
    const int type = full.type();
    // Checked before Create(), so that a refused image neither opens a window nor changes one. An
    // empty full image passes and goes to the view as it is.
    if (!full.empty() &&
        (full.dims != 2 || (type != CV_8UC1 && type != CV_8UC3 && type != CV_8UC4)))
        CV_Error(cv::Error::StsUnsupportedFormat, "display windows zoom over 8-bit images only");
    Entry& entry = Create(name, true);
    entry.picture->setPicture(fitted.image, full, std::move(colours));
    entry.picture->show();
    if (entry.picture->parentWidget() == entry.outer)
        entry.outer->resize(entry.picture->size());
}

namespace {

// Uses find() and not operator[], so asking about an unknown name adds no entry. Null also stands
// for a view that Qt has already deleted.
ZoomView* FindView(const std::string& name) {
    const auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second.picture.data();
}

} // namespace

void setWindowZoom(const std::string& name, Zoom zoom) {
    if (ZoomView* view = FindView(name))
        view->zoom(zoom);
}

double getWindowZoom(const std::string& name) {
    ZoomView* view = FindView(name);
    return view ? view->zoomFactor() : 0;
}

bool isWindowFitted(const std::string& name) {
    ZoomView* view = FindView(name);
    return !view || view->fitted();
}

cv::Rect getWindowSelection(const std::string& name) {
    ZoomView* view = FindView(name);
    return view ? view->selection() : cv::Rect();
}

void setWindowSelection(const std::string& name, const cv::Rect& selection) {
    if (ZoomView* view = FindView(name))
        view->setSelection(selection);
}

void setSelectionCallback(const std::string& name, std::function<void()> changed) {
    if (ZoomView* view = FindView(name))
        view->setSelectionCallback(std::move(changed));
}

void setWindowGrid(const std::string& name, bool on) {
    if (ZoomView* view = FindView(name))
        view->setGrid(on);
}

void setWindowLineCallback(const std::string& name,
                           std::function<void(cv::Point2d from, cv::Point2d to)> drawn) {
    ZoomView* view = FindView(name);
    if (!view)
        return;
    // An empty function is passed on as empty: wrapped in the lambda below it would look set to
    // the view, and calling it would throw std::bad_function_call.
    if (!drawn) {
        view->setLineCallback({});
        return;
    }
    view->setLineCallback([drawn = std::move(drawn)](QPointF from, QPointF to) {
        drawn({from.x(), from.y()}, {to.x(), to.y()});
    });
}

void setWindowSelectionRatio(const std::string& name, const SelectionRatio& ratio) {
    if (ZoomView* view = FindView(name))
        view->setSelectionRatio(ratio);
}

std::string getWindowSelectionLabel(const std::string& name) {
    ZoomView* view = FindView(name);
    return view ? view->selectionLabel().toStdString() : std::string();
}

void setZoomCallback(const std::string& name, std::function<void()> changed) {
    if (ZoomView* view = FindView(name))
        view->setZoomCallback(std::move(changed));
}

bool pickWindowPoint(const std::string& name,
                     std::function<void(std::optional<cv::Point>)> picked) {
    ZoomView* view = FindView(name);
    // A zoom factor of 0 marks a window without a full image, where there is no pixel to pick;
    // picked is then dropped without being called.
    if (!view || view->zoomFactor() == 0)
        return false;
    view->pickNextClick(std::move(picked));
    return true;
}

WindowHandle GetWindowHandle(const std::string& name) {
    const auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second.picture.data();
}

WindowHandle GetParent(WindowHandle window) {
    return window ? window->parentWidget() : nullptr;
}

WindowHandle SetParent(WindowHandle child, WindowHandle parent) {
    if (!child)
        return nullptr;
    QWidget* previous = child->parentWidget();
    child->setParent(parent);
    child->move(0, 0);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    child->show();
    return previous;
}

bool ShowWindow(WindowHandle window, int command) {
    if (!window)
        return false;
    // Read before the change, as the return value tells the earlier state. Any command other than
    // SW_HIDE shows the window.
    const bool was_visible = window->isVisible();
    window->setVisible(command != SW_HIDE);
    return was_visible;
}

void EmbedNamedWindow(const std::string& name, WindowHandle frame) {
    namedWindow(name, WINDOW_AUTOSIZE);
    WindowHandle picture = GetWindowHandle(name);
    // Has to be read before the move: afterwards the parent would be the frame, and the last step
    // would hide that instead of the emptied outer window.
    WindowHandle outer = GetParent(picture);
    SetParent(picture, frame);
    ShowWindow(outer, SW_HIDE);
}

void ReleaseDisplayWindows(QWidget* host) {
    if (!host)
        return;
    for (auto& [name, entry] : Registry()) {
        // Finds views at any depth below the host. Those elsewhere, or with either half gone, are
        // passed over.
        if (entry.picture && entry.outer && host->isAncestorOf(entry.picture)) {
            // The new parent takes over ownership, so deleting the host no longer deletes the
            // view. The view is left hidden by this until a later imshow() or SetParent() shows
            // it.
            entry.picture->setParent(entry.outer);
            entry.picture->move(0, 0);
            entry.outer->hide();
        }
    }
}

void DestroyAllWindows() {
    // Deleting an outer window also deletes a view inside it. The entries are cleared only after
    // the loop, so the map does not change while it is walked.
    for (auto& [name, entry] : Registry())
        delete entry.outer.data();
    Registry().clear();
}

} // namespace platform
