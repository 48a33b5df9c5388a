/*
 * Keeps a copy of the user's kxkbrc in a journal file and runs a helper process that puts it back
 * once the program is gone. KeyboardJournal writes the copy with the active layout's number, and
 * restore() undoes the change from it. KeyboardGuard::start() forks the helper with two pipes: the
 * helper waits for the end of the owner pipe, then restores if a journal is still there, while the
 * program sees on the life pipe whether the helper still runs. The journal has to be recorded
 * before kxkbrc is altered, and it is deleted last, so an interrupted restore can be repeated.
 */
#include "keyboardguard.h"

#include "sessionbus.h"

#include "platform/log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brindle::platform {

namespace {

constexpr const char *Folder = "/BrindleDeck";
constexpr const char *JournalHeader = "brindledeck keyboard journal 1\n";

// The KDE keyboard layouts' D-Bus service, which KWin offers while it has more than one.
constexpr const char *LayoutsService = "org.kde.keyboard";
constexpr const char *LayoutsPath = "/Layouts";
constexpr const char *LayoutsInterface = "org.kde.KeyboardLayouts";

// Makes one level only, so a parent has to come first; a path that is already there counts as
// success.
bool makeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

// Writes a temporary file beside the target and renames it over, so a reader finds either the old
// text or the new, not half of one. A failure leaves the target as it was.
bool WriteFileAtomically(const std::string &path, const std::string &text, bool durable)
{
    const std::string temp = path + ".brindledeck-new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t w = write(fd, text.data() + written, text.size() - written);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure too, or the loop could spin without getting
        // on.
        if (w <= 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        written += std::size_t(w);
    }
    // Keep the mode of the file it replaces (kxkbrc is the user's).
    struct stat old {};
    if (stat(path.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    else
        fchmod(fd, 0644);
    // The flush comes before the rename, so that after a power cut the name does not lead to text
    // that never reached the disk.
    if ((durable && fsync(fd) != 0) || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// An empty file gives an empty string; nothing means that the file could not be opened or that a
// read failed part way.
std::optional<std::string> ReadFile(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed)
        return std::nullopt;
    return text;
}

KeyboardJournal::KeyboardJournal(std::string configHome) : m_configHome(std::move(configHome)) {}

std::string KeyboardJournal::kxkbrcPath() const
{
    return m_configHome + "/kxkbrc";
}

std::string KeyboardJournal::symbolsPath() const
{
    return m_configHome + Folder + "/keyboard-layout";
}

// The text is the header line, "layout N", "existed 0" or "existed 1", an empty line, then kxkbrc
// byte for byte. A journal already there is replaced, so `kxkbrc` must be the user's own text and
// not one we have changed.
bool KeyboardJournal::record(const std::string &kxkbrc, bool existed, std::uint32_t layout)
{
    if (!makeFolder(m_configHome) || !makeFolder(m_configHome + Folder))
        return false;
    std::string text = JournalHeader;
    text += "layout " + std::to_string(layout) + "\n";
    text += existed ? "existed 1\n" : "existed 0\n";
    text += "\n";
    text += kxkbrc;
    return WriteFileAtomically(m_configHome + Folder + "/kxkbrc.journal", text, true);
}

bool KeyboardJournal::pending() const
{
    return access((m_configHome + Folder + "/kxkbrc.journal").c_str(), F_OK) == 0;
}

std::optional<std::uint32_t> KeyboardJournal::recordedLayout() const
{
    const std::optional<std::string> text = ReadFile(m_configHome + Folder + "/kxkbrc.journal");
    unsigned layout = 0;
    // The header is checked first, which also keeps the offset behind it within the text.
    if (!text || text->rfind(JournalHeader, 0) != 0 ||
        std::sscanf(text->c_str() + std::strlen(JournalHeader), "layout %u", &layout) != 1)
        return std::nullopt;
    return layout;
}

void KeyboardJournal::forget()
{
    unlink((m_configHome + Folder + "/kxkbrc.journal").c_str());
}

// Without a bus the file is still put back, but the running desktop is not told. False means no
// journal, an unreadable one, or a failed write; in the last two cases the journal stays.
bool KeyboardJournal::restore(SessionBus *bus)
{
    const std::optional<std::string> text = ReadFile(m_configHome + Folder + "/kxkbrc.journal");
    if (!text)
        return false;
    unsigned layout = 0, existed = 1;
    // The first empty line is the journal's own, since the lines before it have none; empty lines
    // inside kxkbrc come later and stay part of the text.
    const std::size_t body = text->find("\n\n");
    if (text->rfind(JournalHeader, 0) != 0 || body == std::string::npos ||
        std::sscanf(text->c_str() + std::strlen(JournalHeader), "layout %u\nexisted %u", &layout, &existed) !=
            2) {
        log(LogArea::KWin, LogLevel::Warning,
            "the keyboard journal " + m_configHome + Folder +
                "/kxkbrc.journal cannot be read; it is left for you to look at");
        return false;
    }
    // The user's layout first, while ours is still there to switch from.
    if (bus)
        bus->callForNumber(LayoutsService, LayoutsPath, LayoutsInterface, "setLayout", layout);
    const std::string original = text->substr(body + 2);
    // Where there was no kxkbrc before, putting things back means deleting ours, and one already
    // gone is as good.
    const bool written = existed ? WriteFileAtomically(kxkbrcPath(), original, true)
                                 : (unlink(kxkbrcPath().c_str()) == 0 || errno == ENOENT);
    if (!written) {
        log(LogArea::KWin, LogLevel::Warning,
            "cannot write " + kxkbrcPath() + " back: " + std::strerror(errno));
        return false;
    }
    // The signal follows the write, so that whoever rereads the file on it finds the user's text.
    if (bus)
        bus->emitSignal(LayoutsPath, "org.kde.keyboard", "reloadConfig");
    forget();
    return true;
}

namespace {

// The descriptors a guard started anew finds its pipes at: the end that tells it we are
// gone, and the one it says it is ready on (its end tells us it is gone).
constexpr int OwnerPipe = 3;
constexpr int LifePipe = 4;
constexpr const char *GuardArgument = "--keyboard-guard";
constexpr int ReadyMs = 1000;
constexpr std::int64_t RetryMs = 2000;

std::int64_t steadyMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The ready byte was read in start() and the guard writes no other, so a quiet pipe means it runs.
// Once it ends, poll reports the closed pipe and read gives 0 instead of 1.
bool lives(int life)
{
    pollfd fd{life, POLLIN, 0};
    if (poll(&fd, 1, 0) == 0)
        return true;
    char byte = 0;
    return (fd.revents & POLLIN) && read(life, &byte, 1) == 1;
}

[[noreturn]] void guard(const std::string &configHome)
{
    // The kernel keeps 15 characters of a process name, which this one fills exactly.
    prctl(PR_SET_NAME, "brindledeck-kbd");
    // A terminal's Ctrl+C or hang-up goes to the whole process group: it must outlive
    // them to be of use.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const char ready = 'r';
    // Sent only after the signals are ignored, so a guard reported as ready already withstands
    // them.
    if (write(LifePipe, &ready, 1) != 1)
        _exit(1);
    // Blocks until the last write end of the owner pipe closes, which the kernel sees to even when
    // the program is killed. Bytes that arrive are ignored.
    for (;;) {
        char byte;
        const ssize_t r = read(OwnerPipe, &byte, 1);
        if (r == 0 || (r < 0 && errno != EINTR))
            break;
    }
    KeyboardJournal journal(configHome);
    if (journal.pending()) {
        std::unique_ptr<SessionBus> bus = SessionBus::open();
        journal.restore(bus.get());
    }
    _exit(0);
}

// Decides whether the guard must be started anew. Without /proc the answer is yes, as the exec
// through /proc/self/exe could not work then either.
bool singleThreaded()
{
    std::FILE *status = std::fopen("/proc/self/status", "re");
    if (!status)
        return true;
    char line[256];
    int threads = 1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads == 1;
}

} // namespace

KeyboardGuard::~KeyboardGuard()
{
    // Our ends close with the process anyway; an injector gone before the program (a
    // test's) lets its guard put things back and go.
    if (m_owner >= 0)
        close(m_owner);
    if (m_life >= 0)
        close(m_life);
}

// Meant to be called repeatedly: it starts a guard when none lives. After a failed start at 5000
// ms, calls before 7000 ms return false without another fork, while a guard that had been running
// is replaced at once.
bool KeyboardGuard::runs()
{
    if (m_running && lives(m_life))
        return true;
    if (std::exchange(m_running, false))
        log(LogArea::KWin, LogLevel::Warning,
            "the process that puts your keyboard layouts back has ended; starting a new one");
    if (m_triedOnce && m_failedAt != 0 && steadyMs() - m_failedAt < RetryMs)
        return false;
    m_triedOnce = true;
    m_failedAt = start() ? 0 : steadyMs();
    return m_failedAt == 0;
}

// Up to the exec or the guard's own code the child calls only what is safe after a fork
// in a process with threads; what it needs is made before.
bool KeyboardGuard::start()
{
    // With other threads running, a forked child may find locks held for good, such as the
    // allocator's, and guard() allocates. So the child then becomes a fresh copy of the program,
    // which reaches guard() through RunKeyboardGuard.
    const bool anew = !singleThreaded();
    std::string home = m_configHome;
    std::string name = "brindledeck-kbd", argument = GuardArgument;
    char *argv[] = {name.data(), argument.data(), home.data(), nullptr};
    int owner[2], life[2];
    // Close-on-exec keeps our ends out of programs started later; one that inherited the owner end
    // would hide our exit from the guard.
    if (pipe2(owner, O_CLOEXEC) != 0)
        return false;
    if (pipe2(life, O_CLOEXEC) != 0) {
        close(owner[0]);
        close(owner[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The intermediate process ends at once: the guard is nobody's child to reap, and
        // in a session of its own a signal to our process group does not reach it.
        setsid();
        if (fork() != 0)
            _exit(0);
        // Copies at 100 and above first, because a pipe end may already sit at 3 or 4 and the
        // first dup2 would overwrite it. The copies dup2 makes are not close-on-exec, so they
        // survive the exec.
        const int ownerHigh = fcntl(owner[0], F_DUPFD, 100);
        const int lifeHigh = fcntl(life[1], F_DUPFD, 100);
        if (ownerHigh < 0 || lifeHigh < 0 || dup2(ownerHigh, OwnerPipe) < 0 || dup2(lifeHigh, LifePipe) < 0)
            _exit(1);
        // This also closes the child's own copy of the owner pipe's write end; with it open, the
        // guard would wait for itself and never see the end.
        close_range(LifePipe + 1, ~0U, 0);
        if (anew) {
            // A signal mask survives exec, so what the calling thread had blocked is unblocked
            // here.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        guard(m_configHome);
    }
    // The guard must hold the only write end of the life pipe, or its exit would not show in
    // lives().
    close(owner[0]);
    close(life[1]);
    if (pid < 0) {
        close(owner[1]);
        close(life[0]);
        return false;
    }
    // Reaps the intermediate process, which exits right after its fork; the wait is therefore
    // short and leaves no zombie.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pollfd ready{life[0], POLLIN, 0};
    int polled = 0;
    while ((polled = poll(&ready, 1, ReadyMs)) < 0 && errno == EINTR) {
    }
    char byte = 0;
    // A child that failed closes the pipe, so read gives 0 at once rather than after the full
    // second. Closing the owner end lets a guard that is merely slow finish by itself.
    if (polled <= 0 || read(life[0], &byte, 1) != 1) {
        close(owner[1]);
        close(life[0]);
        return false;
    }
    if (m_owner >= 0)
        close(m_owner);
    m_owner = owner[1];
    if (m_life < 0) {
        m_life = life[0];
    } else {
        // The new pipe takes over the old descriptor's number in one step, so m_life keeps its
        // value across restarts.
        dup3(life[0], m_life, O_CLOEXEC);
        close(life[0]);
    }
    m_running = true;
    return true;
}

// For the program's start: nothing means an ordinary run that should go on, a number is the exit
// code. With the right argument and both pipes in place it does not return, as guard() ends the
// process.
std::optional<int> RunKeyboardGuard(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], GuardArgument) != 0)
        return std::nullopt;
    struct stat owner {
    }, life{};
    if (argc != 3 || fstat(OwnerPipe, &owner) != 0 || !S_ISFIFO(owner.st_mode) ||
        fstat(LifePipe, &life) != 0 || !S_ISFIFO(life.st_mode)) {
        std::fprintf(stderr, "brindledeck: %s is for the program's own use\n", GuardArgument);
        return 2;
    }
    guard(argv[2]);
}

} // namespace brindle::platform
