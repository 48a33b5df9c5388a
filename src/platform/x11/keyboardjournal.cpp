#include "keyboardjournal.h"

#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::platform {

namespace {

constexpr std::string_view KeysHeader = "brindledeck keyboard journal 1";
// Fifteen characters and the closing zero fill the array exactly. All sixteen bytes are copied and
// compared, and a longer text would not compile.
constexpr char StateMagic[16] = "brindledeck kb1";

bool writeAll(int fd, const std::string &text)
{
    // A write may take just part of the text, so the next one starts at `done`.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// A folder of our own: a directory (not a link to one) that we own and nobody else may
// enter.
bool privateFolder(const std::string &path)
{
    // EEXIST only says that something has this name; lstat then looks at the thing itself, without
    // following a link.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // A folder of ours with wider rights is narrowed: for 0755 the mask leaves 055, so chmod sets
    // 0700.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

bool alive(long pid)
{
    // Signal 0 tests for existence without sending anything. A refusal for lack of rights still
    // proves that the process exists, so ESRCH alone means dead. Zero and negative numbers would
    // address process groups and are ruled out first.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// Splits off the next blank-separated word of `rest`.
std::string_view word(std::string_view &rest)
{
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // Without a further blank, find gives npos and min takes the whole rest. From " key 38 1" this
    // returns "key" and leaves " 38 1"; at the end of a line the word is empty, which number()
    // rejects.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end);
    return w;
}

template <typename T> bool number(std::string_view w, T &out, int base = 10)
{
    // The word must be used up and fit T: "12x" fails, and so does 256 for an unsigned char.
    const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), out, base);
    return error == std::errc() && end == w.data() + w.size();
}

void appendImage(std::string &out, const KeyImage &image)
{
    // One group of width 2 with types 1 0 0 0 and symbols 0x61 and 0x41 becomes "img 1 2 1 0 0 0 2
    // 61 41": all decimal but the symbols.
    out += "img " + std::to_string(image.groupInfo) + ' ' + std::to_string(image.width);
    for (unsigned char type : image.types)
        out += ' ' + std::to_string(type);
    out += ' ' + std::to_string(image.syms.size());
    char hex[16];
    for (std::uint32_t sym : image.syms) {
        const auto [end, error] = std::to_chars(hex, hex + sizeof hex, sym, 16);
        (void)error;
        out += ' ';
        out.append(hex, end);
    }
    out += '\n';
}

std::optional<KeyImage> parseImage(std::string_view line)
{
    KeyImage image;
    std::size_t count = 0;
    // Each word() call takes the next word, so the order of these tests is the order of the fields
    // in the line.
    if (word(line) != "img" || !number(word(line), image.groupInfo) || !number(word(line), image.width))
        return std::nullopt;
    for (unsigned char &type : image.types)
        if (!number(word(line), type))
            return std::nullopt;
    // The count must be groups times width: 2 groups of width 3 need 6. The limits before it keep
    // the resize below to 1020 symbols at most, and the groups within the four entries of `types`.
    if (!number(word(line), count) || image.width < 0 || image.width > 255 || image.groups() > 4 ||
        count != std::size_t(image.groups() * image.width))
        return std::nullopt;
    image.syms.resize(count);
    for (std::uint32_t &sym : image.syms)
        if (!number(word(line), sym, 16))
            return std::nullopt;
    if (!word(line).empty())
        return std::nullopt;
    return image;
}

} // namespace

// Shared with whoever reads the file: plain numbers, each written on its own.
struct KeyboardJournal::Shared final {
    // The layout in memory is the layout of the file: 16 bytes here, six numbers of 4 and one of 8
    // make 48. `reserved` puts `owner` at offset 40, a multiple of 8, so there is no padding.
    char magic[16];
    std::int32_t inCall;
    std::int32_t userGroup;
    std::uint32_t userMods;
    std::uint32_t levelMods;
    std::int32_t layoutGroups;
    std::int32_t reserved;
    std::int64_t owner;
};

bool KeyImage::sameAs(const KeyImage &other) const
{
    if (groups() != other.groups() || width != other.width || syms != other.syms)
        return false;
    // Types past the last group in use may differ. groups() must not exceed 4, the size of
    // `types`; parseImage() checks that for what it reads.
    return std::equal(types.begin(), types.begin() + groups(), other.types.begin());
}

namespace {
std::optional<std::string> &runtimeFolder()
{
    static std::optional<std::string> folder;
    return folder;
}
} // namespace

void KeyboardJournal::setRuntimeFolder(std::string runtime)
{
    runtimeFolder() = std::move(runtime);
}

std::string KeyboardJournal::folder()
{
    // Never a folder everybody may write in, such as /tmp: another user could make ours
    // there first, and the keyboard would then not be put back after a crash.
    std::string runtime;
    if (runtimeFolder())
        runtime = *runtimeFolder();
    else if (const char *env = std::getenv("XDG_RUNTIME_DIR"); env && *env == '/')
        runtime = env;
    if (runtime.empty())
        return {};
    const std::string path = runtime + "/brindledeck-keyboard";
    return privateFolder(path) ? path : std::string();
}

std::string KeyboardJournal::displayKey(std::string_view display)
{
    std::string key(display);
    // ":0.1" and ":0" share one keyboard.
    if (const std::size_t colon = key.rfind(':'); colon != std::string::npos)
        if (const std::size_t dot = key.find('.', colon); dot != std::string::npos)
            key.erase(dot);
    // The key becomes part of a file name, where a slash would lead into another folder:
    // "/tmp/x:0" turns into "_tmp_x:0".
    std::replace(key.begin(), key.end(), '/', '_');
    return key.empty() ? std::string("_") : key;
}

std::unique_ptr<KeyboardJournal> KeyboardJournal::open(const std::string &display)
{
    const std::string dir = folder();
    if (dir.empty()) {
        log(LogArea::X11, LogLevel::Warning,
            "no private runtime folder: no journal of the changes to the keyboard can be kept, "
            "so characters the layout lacks are not typed");
        return nullptr;
    }
    std::unique_ptr<KeyboardJournal> journal(new KeyboardJournal);
    journal->m_display = displayKey(display);
    const std::string base = dir + '/' + journal->m_display + '-' + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100 && journal->m_stateFd < 0; ++attempt) {
        const std::string name = attempt == 0 ? base : base + '-' + std::to_string(attempt);
        const int fd =
            ::open((name + ".state").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // one left by an earlier process of our number: it is not ours to change
            break;
        }
        journal->m_stateFd = fd;
        journal->m_statePath = name + ".state";
        journal->m_keysPath = name + ".keys";
    }
    void *map = MAP_FAILED;
    if (journal->m_stateFd >= 0 && ::flock(journal->m_stateFd, LOCK_EX | LOCK_NB) == 0 &&
        ::ftruncate(journal->m_stateFd, sizeof(Shared)) == 0)
        map = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, journal->m_stateFd, 0);
    if (map == MAP_FAILED) {
        log(LogArea::X11, LogLevel::Warning, "cannot create the keyboard journal in " + dir);
        return nullptr; // the destructor removes what was made
    }
    journal->m_shared = static_cast<Shared *>(map);
    journal->m_shared->owner = ::getpid();
    std::memcpy(journal->m_shared->magic, StateMagic, sizeof StateMagic);
    return journal;
}

KeyboardJournal::~KeyboardJournal()
{
    // Keys still written down are for the watchdog or the next start to look at.
    if (!m_hasKeys && !m_statePath.empty())
        ::unlink(m_statePath.c_str());
    if (m_shared)
        ::munmap(m_shared, sizeof(Shared));
    // An flock belongs to the open file, not to the descriptor: a copy held by a watchdog keeps
    // the lock after this close.
    if (m_stateFd >= 0)
        ::close(m_stateFd);
}

std::string KeyboardJournal::serializeKeys(const std::string &display, const std::vector<JournalKey> &keys)
{
    std::string out;
    out.reserve(64 + keys.size() * 200);
    out += KeysHeader;
    out += "\ndisplay " + display + '\n';
    for (const JournalKey &key : keys) {
        // The number after the keycode tells parseKeys() how many images follow the original: "key
        // 38 1" has two "img" lines after it.
        out += "key " + std::to_string(key.keycode) + ' ' + std::to_string(key.ours.size()) + '\n';
        appendImage(out, key.original);
        for (const KeyImage &image : key.ours)
            appendImage(out, image);
    }
    // The closing line proves the text complete; parseKeys() refuses one that was cut short.
    out += "end\n";
    return out;
}

std::optional<std::vector<JournalKey>> KeyboardJournal::parseKeys(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends, the last included
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // Header, display and "end" are the least there can be. Such a text gives an empty list, not a
    // failure. The display's name is not compared with anything.
    if (lines.size() < 3 || lines.front() != KeysHeader || lines[1].substr(0, 8) != "display " ||
        lines.back() != "end")
        return std::nullopt;
    std::vector<JournalKey> keys;
    for (std::size_t i = 2; i + 1 < lines.size();) {
        std::string_view line = lines[i++];
        JournalKey key;
        std::size_t ours = 0;
        // `i` is already past the key line, and the original and `ours` more lines must exist.
        // With 5 lines, i = 3 and ours = 1, the sum 5 passes, yet the second image would be "end",
        // which parseImage() rejects. Testing ours > 4 first keeps the sum from overflowing.
        if (word(line) != "key" || !number(word(line), key.keycode) || !number(word(line), ours) ||
            key.keycode < 8 || key.keycode > 255 || ours > 4 || i + ours + 1 > lines.size())
            return std::nullopt;
        std::optional<KeyImage> original = parseImage(lines[i++]);
        if (!original)
            return std::nullopt;
        key.original = std::move(*original);
        for (std::size_t n = 0; n < ours; ++n) {
            std::optional<KeyImage> image = parseImage(lines[i++]);
            if (!image)
                return std::nullopt;
            key.ours.push_back(std::move(*image));
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::vector<JournalKey>> KeyboardJournal::readKeys(const std::string &path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe; fstat then admits regular files
    // below 16 MiB. Anything else leaves the text empty, which parseKeys() rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (16 << 20)) {
        char buffer[8192];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return parseKeys(text);
}

std::optional<LockState> KeyboardJournal::readState(int fd)
{
    Shared shared{};
    // A file shorter than the block, such as one just created, gives nothing. pread leaves the
    // file offset alone, which copies of the descriptor share.
    if (::pread(fd, &shared, sizeof shared, 0) != ssize_t(sizeof shared) ||
        std::memcmp(shared.magic, StateMagic, sizeof StateMagic) != 0)
        return std::nullopt;
    LockState state;
    state.inCall = shared.inCall != 0;
    state.userGroup = shared.userGroup;
    state.userMods = shared.userMods;
    state.levelMods = shared.levelMods;
    state.layoutGroups = shared.layoutGroups;
    state.owner = long(shared.owner);
    return state;
}

bool KeyboardJournal::writeKeys(const std::vector<JournalKey> &keys)
{
    const std::string temporary = m_keysPath + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        log(LogArea::X11, LogLevel::Warning,
            "cannot write the keyboard journal " + temporary + ": " + std::strerror(errno));
        return false;
    }
    // No sync to the disk: the journal has to outlive the process, not the machine, whose
    // X server does not outlive it either.
    const bool written = writeAll(fd, serializeKeys(m_display, keys));
    // close stands first so that it runs even after a failed write. The rename is reached just
    // when all went well, so a failure leaves the former list in place.
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), m_keysPath.c_str()) != 0) {
        log(LogArea::X11, LogLevel::Warning, "cannot write the keyboard journal " + m_keysPath);
        ::unlink(temporary.c_str());
        return false;
    }
    // From now on the destructor leaves the state file behind: takeAbandoned() searches by its
    // name, and without it the key list would not be found.
    m_hasKeys = true;
    return true;
}

void KeyboardJournal::clearKeys()
{
    if (!m_hasKeys)
        return;
    ::unlink(m_keysPath.c_str());
    // The destructor may remove the state file again.
    m_hasKeys = false;
}

void KeyboardJournal::setLayout(int layoutGroups, unsigned levelMods)
{
    // Each number is stored whole, straight into the shared mapping, but the two are not one step:
    // a reader may catch the new first and the old second.
    std::atomic_ref(m_shared->layoutGroups).store(layoutGroups);
    std::atomic_ref(m_shared->levelMods).store(levelMods);
}

void KeyboardJournal::setUser(int group, unsigned mods)
{
    // Only between calls: the watchdog trusts these once inCall is set.
    std::atomic_ref(m_shared->userGroup).store(group);
    std::atomic_ref(m_shared->userMods).store(mods);
}

void KeyboardJournal::setInCall(bool inCall)
{
    // This store cannot move ahead of the ones setUser() made before it. The caller must keep that
    // order: setUser(), then true here, then the locks.
    std::atomic_ref(m_shared->inCall).store(inCall ? 1 : 0);
}

std::vector<KeyboardJournal::Left> KeyboardJournal::takeAbandoned(const std::string &display, int patience)
{
    std::vector<Left> found;
    const std::string dir = folder();
    if (dir.empty())
        return found;
    // The dash ends the display's part of the name, so ":1" does not match the files of ":10".
    const std::string prefix = displayKey(display) + '-';
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *entry = ::readdir(d)) {
            const std::string_view name(entry->d_name);
            // The length is tested before the suffix: for a shorter name size() - 6 would wrap
            // round and substr would throw.
            if (name.substr(0, prefix.size()) == prefix && name.size() > 6 &&
                name.substr(name.size() - 6) == ".state")
                names.emplace_back(name);
        }
        ::closedir(d);
    }
    // One deadline serves the whole list: of 500 ms, a wait of 300 for the first journal leaves
    // 200 for the rest. Past it, each lock is still tried once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
    for (const std::string &name : names) {
        Left left;
        left.statePath = dir + '/' + name;
        left.keysPath = left.statePath.substr(0, left.statePath.size() - 6) + ".keys";
        left.fd = ::open(left.statePath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (left.fd < 0)
            continue;
        // This also skips a journal this process has open itself, as flock treats two separate
        // opens of a file as rivals even within one process.
        bool locked = ::flock(left.fd, LOCK_EX | LOCK_NB) == 0;
        // Its writer is gone but the lock is held: its watchdog is putting the keyboard back.
        while (!locked && std::chrono::steady_clock::now() < deadline) {
            const std::optional<LockState> state = readState(left.fd);
            // A living owner will not let go soon, and a state that can't be read names no owner
            // to judge by; neither is worth waiting for.
            if (!state || alive(state->owner))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            locked = ::flock(left.fd, LOCK_EX | LOCK_NB) == 0;
        }
        if (!locked) {
            ::close(left.fd);
            continue;
        }
        // Either part may be missing: no state when the block is not valid, no keys when their
        // file is absent or malformed. The journal is returned all the same, so the caller must
        // check `state` before using it.
        left.state = readState(left.fd);
        if (std::optional<std::vector<JournalKey>> keys = readKeys(left.keysPath))
            left.keys = std::move(*keys);
        // Left has no destructor, so the descriptor stays open and the lock held until the caller
        // runs done() on each entry.
        found.push_back(std::move(left));
    }
    return found;
}

// The state file goes last of the three because takeAbandoned() finds journals by it: a stop
// midway leaves one that can still be found. The ".new" file is what an interrupted writeKeys()
// leaves. Resetting `fd` keeps a second call from closing a number that may since belong to
// another file.
void KeyboardJournal::Left::done()
{
    ::unlink(keysPath.c_str());
    ::unlink((keysPath + ".new").c_str());
    ::unlink(statePath.c_str());
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace brindle::platform
