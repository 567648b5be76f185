#include "platform/Application.h"

#include "platform/DisplayWindows.h"

#include <QApplication>

namespace platform {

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
    QApplication::setQuitOnLastWindowClosed(false);
    const bool keep_running = InitInstance();
    int code = 0;
    if (keep_running)
        code = QApplication::exec();
    m_pMainWnd = nullptr;
    DestroyAllWindows();
    return code;
}

} // namespace platform
