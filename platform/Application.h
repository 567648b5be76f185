#pragma once

// The application object: one global instance of a derived class. Run() creates the Qt
// application, calls InitInstance() (which runs the main dialog) and tears everything down.

class QApplication;

namespace platform {

// What every Qt application of ours sets up once its QApplication exists, before any window:
// the style's standard icons made once and kept, and no quit when the last window closes.
void SetUpApplication();

class Dialog;

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual bool InitInstance();
    int Run(int argc, char** argv);

    static Application* Current() { return s_current; }

    Dialog* m_pMainWnd = nullptr;

private:
    static Application* s_current;
};

} // namespace platform
