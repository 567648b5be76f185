#pragma once

// Runs the current test again in a fresh process of this test binary, for what must not touch
// the test process itself: lowered resource limits, dropped capabilities, a crash. The child is
// started with posix_spawn, not fork, so no thread, lock or Qt state of this process comes along.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define TARVIO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVIO_UNDER_ASAN 1
#endif
#endif

namespace child_process {

// AddressSanitizer reserves terabytes of address space, so a lowered RLIMIT_AS means nothing
// under it.
#ifdef TARVIO_UNDER_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline constexpr const char* kChildVariable = "TARVIO_TEST_CHILD";

// True in the process that RunInChild started.
inline bool InChild() {
    return std::getenv(kChildVariable) != nullptr;
}

struct Outcome {
    bool started = false;
    bool exited = false;
    int code = -1;  // when exited
    int signal = 0; // when killed by a signal
    bool timed_out = false;
    bool ran = false;     // the child ran this very test
    bool skipped = false; // the child skipped the test
    std::string output;   // its stdout and stderr
};

inline std::string CurrentTestName() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// Runs the current test alone in a new process of this binary, with the variables `extra`
// ("NAME=value") added to its environment, and waits for it, at most `timeout_seconds`; a
// child still running then is killed.
inline Outcome RunInChild(std::vector<std::string> extra = {}, int timeout_seconds = 50) {
    Outcome outcome;
    std::string filter = "--gtest_filter=" + CurrentTestName();
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::string marker = std::string(kChildVariable) + "=1";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(marker.data());
    for (std::string& variable : extra)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return outcome;
    }
    outcome.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            outcome.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the child closed its end: it is done
        outcome.output.append(buffer, std::size_t(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.ran = outcome.output.find("[ RUN      ] " + CurrentTestName()) != std::string::npos;
    outcome.skipped = outcome.output.find("[  SKIPPED ]") != std::string::npos;
    return outcome;
}

// Runs the current test in a child and fails or skips as the child did.
inline void ExpectChildPasses(std::vector<std::string> extra = {}, int timeout_seconds = 50) {
    const Outcome outcome = RunInChild(std::move(extra), timeout_seconds);
    ASSERT_TRUE(outcome.started) << "could not start the child process";
    EXPECT_FALSE(outcome.timed_out) << "the child hung\n" << outcome.output;
    EXPECT_EQ(outcome.signal, 0) << "the child was killed by signal " << outcome.signal << "\n"
                                 << outcome.output;
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.output;
    EXPECT_TRUE(outcome.ran) << "the child did not run the test\n" << outcome.output;
    if (outcome.skipped && outcome.exited && outcome.code == 0)
        GTEST_SKIP() << "skipped in the child:\n" << outcome.output;
}

// The program's address space now, in bytes.
inline std::uint64_t AddressSpaceInUse() {
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * std::uint64_t(sysconf(_SC_PAGESIZE));
}

// Lets this process have `headroom` bytes of address space more than it has now.
inline bool LimitAddressSpace(std::uint64_t headroom) {
    rlimit value{};
    if (getrlimit(RLIMIT_AS, &value) != 0)
        return false;
    value.rlim_cur = AddressSpaceInUse() + headroom; // the hard limit stays, to go back to
    return setrlimit(RLIMIT_AS, &value) == 0;
}

// Files can grow to `bytes` at most; a longer write fails instead of killing the process.
inline bool LimitFileSize(std::uint64_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit value{bytes, bytes};
    return setrlimit(RLIMIT_FSIZE, &value) == 0;
}

// Drops the two capabilities by which root reads and writes past permission bits, for the
// calling thread: the one that opens and saves files in the editor. For a user without them
// this changes nothing, and the permission bits apply as they are.
inline bool DropFilePermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// A small empty file system over a folder, seen by this process alone: it gets a mount
// namespace of its own, inside a user namespace of its own when it may not mount otherwise
// (which works only while the process has one thread). Unmounted with the object.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::uint64_t bytes) : m_folder(folder) {
        if (unshare(CLONE_NEWNS) != 0 && !OwnUserNamespace())
            return;
        // Nothing mounted from here on reaches the rest of the system.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        const std::string options = "size=" + std::to_string(bytes);
        m_mounted = mount("tarvio-test", folder.c_str(), "tmpfs", kFlags, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    bool MakeReadOnly() {
        return mount(nullptr, m_folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | kFlags,
                     nullptr) == 0;
    }

private:
    static constexpr unsigned long kFlags = MS_NOSUID | MS_NODEV;

    static bool WriteText(const char* path, const std::string& text) {
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        return written;
    }
    // This process as root of a user namespace of its own, mapped to the user it was.
    static bool OwnUserNamespace() {
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        return unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
               WriteText("/proc/self/setgroups", "deny") &&
               WriteText("/proc/self/uid_map", "0 " + uid + " 1") &&
               WriteText("/proc/self/gid_map", "0 " + gid + " 1");
    }

    std::string m_folder;
    bool m_mounted = false;
};

} // namespace child_process
