// GoogleTest main for the tests that drive real widgets.

#include "platform/Application.h"
#include "platform/DisplayWindows.h"
#include "platform/Testing.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstddef>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace {

// Every file dialog watches its folder through a new inotify instance, and the kernel takes
// some milliseconds to tear each one down, on the thread that deletes the dialog: over the
// thousands of dialogs the tests open, that wait is a large part of their time. Without
// inotify Qt watches folders by polling them instead. Where the filter cannot be set, the
// tests run as they are.
void WatchFoldersByPolling() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
    constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        // Calls of another architecture's numbering pass untouched.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_inotify_init1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
#ifdef SYS_inotify_init
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_inotify_init, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
#endif
}

} // namespace

int main(int argc, char** argv) {
    WatchFoldersByPolling();
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs this binary outside CTest's environment too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings go to a folder of this run's own, never to the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    platform::SetUpApplication();
    const int result = RUN_ALL_TESTS();
    platform::DestroyAllWindows();
    return result;
}
