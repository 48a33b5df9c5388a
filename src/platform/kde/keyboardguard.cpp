/*
 * Puts KWin's keyboard settings back after a change, from a copy kept on disk. A job calls
 * record() before it touches kxkbrc and restore() when it ends. The journal file carries the state
 * between processes, and its mere presence is what pending() reports, so the program, its guard
 * process or a later start can finish the work. StartKeyboardGuard() forks that guard, which waits
 * on a pipe until the program is gone and then runs the same restore().
 */
#include "keyboardguard.h"

#include "sessionbus.h"

#include "platform/log.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::platform {

namespace {

constexpr const char *Folder = "/BrindleDeck";
// record() writes this line first; recordedLayout() and restore() refuse a file that starts with
// anything else, so a change to the journal's format has to change it too.
constexpr const char *JournalHeader = "brindledeck keyboard journal 1\n";

// The KDE keyboard layouts' D-Bus service, which KWin offers while it has more than one.
constexpr const char *LayoutsService = "org.kde.keyboard";
constexpr const char *LayoutsPath = "/Layouts";
constexpr const char *LayoutsInterface = "org.kde.KeyboardLayouts";

bool makeFolder(const std::string &path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

bool WriteFileAtomically(const std::string &path, const std::string &text, bool durable)
{
    const std::string temp = path + ".brindledeck-new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    // write() may take part of the text: if it takes 4096 of 10000 bytes, the next turn sends the
    // remaining 5904 from offset 4096.
    while (written < text.size()) {
        const ssize_t w = write(fd, text.data() + written, text.size() - written);
        if (w < 0 && errno == EINTR)
            continue;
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
    // With `durable` the data is synced before the rename; the other order could leave, after a
    // power cut, the final name on content that never reached the disk.
    if ((durable && fsync(fd) != 0) || close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// An empty file gives an empty string, a missing or unreadable one gives nothing: the injector
// takes `existed` for record() from that difference.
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

// Writes the header, "layout 1", "existed 1", an empty line and then kxkbrc byte for byte. A
// record already there is replaced, so a pending one has to be restored first.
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
    if (!text || text->rfind(JournalHeader, 0) != 0 ||
        std::sscanf(text->c_str() + std::strlen(JournalHeader), "layout %u", &layout) != 1)
        return std::nullopt;
    return layout;
}

void KeyboardJournal::forget()
{
    unlink((m_configHome + Folder + "/kxkbrc.journal").c_str());
}

bool KeyboardJournal::restore(SessionBus *bus)
{
    const std::optional<std::string> text = ReadFile(m_configHome + Folder + "/kxkbrc.journal");
    if (!text)
        return false;
    unsigned layout = 0, existed = 1;
    // The lines before the copy are never empty, so the first empty line ends them, whatever empty
    // lines kxkbrc holds itself. The copy starts two bytes on; for an empty kxkbrc that is the end
    // of the text, and substr() gives an empty string.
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
    // Where no kxkbrc existed, putting it back means removing it, and one already gone counts as
    // done.
    const bool written = existed ? WriteFileAtomically(kxkbrcPath(), original, true)
                                 : (unlink(kxkbrcPath().c_str()) == 0 || errno == ENOENT);
    if (!written) {
        log(LogArea::KWin, LogLevel::Warning,
            "cannot write " + kxkbrcPath() + " back: " + std::strerror(errno));
        return false;
    }
    if (bus)
        bus->emitSignal(LayoutsPath, "org.kde.keyboard", "reloadConfig");
    // Last, once the settings are back: if we die before this, the journal is still pending and
    // restoring it again gives the same file.
    forget();
    return true;
}

bool StartKeyboardGuard(const std::string &configHome)
{
    int fds[2];
    // Close-on-exec keeps the write end out of programs we start; one that outlived us would
    // otherwise hold the pipe open and the guard waiting.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid > 0) {
        close(fds[0]);
        // The write end stays open, unused, for our whole life: the guard reads its end
        // of the pipe, and reading ends when the last holder of this end is gone.
        return true;
    }
    // The guard. A terminal's Ctrl+C or hang-up goes to the whole process group: it must
    // outlive them to be of use.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // This closes the guard's own copy of the write end, without which its read would never end,
    // and its copies of our other connections, which would otherwise stay open after our death.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != fds[0])
            close(fd);
    for (;;) {
        char byte;
        const ssize_t r = read(fds[0], &byte, 1);
        if (r == 0 || (r < 0 && errno != EINTR))
            break;
    }
    KeyboardJournal journal(configHome);
    if (journal.pending()) {
        std::unique_ptr<SessionBus> bus = SessionBus::open();
        journal.restore(bus.get());
    }
    // Not exit(): that would run the exit handlers and flush the stdio buffers the fork copied
    // from the program.
    _exit(0);
}

} // namespace brindle::platform
