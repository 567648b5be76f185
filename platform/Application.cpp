#include "platform/Application.h"

#include "platform/DisplayWindows.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <map>
#include <utility>

namespace platform {

namespace {

// Qt's own style decodes the pictures of its standard icons again for every request: each file
// dialog (its tool buttons, every file's icon) and each message box paid for that.
class IconCachingStyle final : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        // An option can change the picture; without one the style goes by the application's
        // direction alone.
        if (option)
            return QProxyStyle::standardIcon(icon, option, widget);
        const std::pair<int, int> key{int(icon), int(QGuiApplication::layoutDirection())};
        auto it = m_icons.find(key);
        if (it == m_icons.end())
            it = m_icons.emplace(key, QProxyStyle::standardIcon(icon, option, widget)).first;
        return it->second;
    }

private:
    mutable std::map<std::pair<int, int>, QIcon> m_icons;
};

} // namespace

void SetUpApplication() {
    QApplication::setStyle(new IconCachingStyle); // the default style, owned by the application
    QApplication::setQuitOnLastWindowClosed(false);
}

Application* Application::s_current = nullptr;

Application::Application() {
    s_current = this;
}

Application::~Application() {
    if (s_current == this)
        s_current = nullptr;
}

bool Application::InitInstance() {
    return true;
}

int Application::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    SetUpApplication();
    const bool keep_running = InitInstance();
    int code = 0;
    if (keep_running)
        code = QApplication::exec();
    m_pMainWnd = nullptr;
    DestroyAllWindows();
    return code;
}

} // namespace platform
