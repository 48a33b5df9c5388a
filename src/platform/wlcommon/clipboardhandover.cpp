#include "clipboardhandover.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace brindle::platform {

namespace {

using Clock = DisplayLink::Clock;

// How long the user's clipboard may take to read, all its types together, and how much
// of it we keep; a clipboard beyond either is not touched.
constexpr auto ReadTimeout = std::chrono::milliseconds(1000);
constexpr std::size_t ReadLimit = 64u << 20;
// A client that has read our text may still drop it when the clipboard changes right
// after: Chromium was seen to paste nothing when the next text went on the clipboard
// within a few milliseconds of its read (10 ms after it was enough, in every run).
constexpr auto HoldAfterRead = std::chrono::milliseconds(40);
// How long a client that asked for data may take to read what we write.
constexpr auto WriteTimeout = std::chrono::milliseconds(1000);

const char *const TextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

void writeAll(int fd, const std::string &data)
{
    // A reader that went away must not end us with SIGPIPE.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = Clock::now() + WriteTimeout;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w > 0) {
            done += std::size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN)
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left));
    }
    close(fd);
    sigaction(SIGPIPE, &old, nullptr);
}

} // namespace

struct ClipboardHandover::Offer final {
    zwlr_data_control_offer_v1 *offer = nullptr;
    std::vector<std::string> types;
    ~Offer()
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }
};

struct ClipboardHandover::Source final {
    zwlr_data_control_source_v1 *source = nullptr;
    std::map<std::string, std::string> data;
    int taken = 0; // how many times a client read it
    Clock::time_point lastRead{};
    bool cancelled = false;
    ~Source()
    {
        if (source)
            zwlr_data_control_source_v1_destroy(source);
    }
};

struct ClipboardHandover::Device final {
    zwlr_data_control_device_v1 *device = nullptr;
    wl_seat *seat = nullptr;
    std::unique_ptr<Offer> pending, selection;
    bool finished = false;
    ~Device()
    {
        pending.reset();
        selection.reset();
        if (device)
            zwlr_data_control_device_v1_destroy(device);
    }
};

namespace {

void onOfferType(void *data, zwlr_data_control_offer_v1 *, const char *type)
{
    static_cast<ClipboardHandover::Offer *>(data)->types.emplace_back(type);
}
const zwlr_data_control_offer_v1_listener OfferListener = {onOfferType};

void onSend(void *data, zwlr_data_control_source_v1 *, const char *type, int fd)
{
    auto *s = static_cast<ClipboardHandover::Source *>(data);
    const auto it = s->data.find(type);
    if (it == s->data.end()) {
        close(fd);
        return;
    }
    writeAll(fd, it->second);
    ++s->taken;
    s->lastRead = Clock::now();
}
void onCancelled(void *data, zwlr_data_control_source_v1 *)
{
    static_cast<ClipboardHandover::Source *>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener SourceListener = {onSend, onCancelled};

} // namespace

// The device's events reach the Device through these.
struct DeviceEvents {
    static void dataOffer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *d = static_cast<ClipboardHandover::Device *>(data);
        d->pending = std::make_unique<ClipboardHandover::Offer>();
        d->pending->offer = offer;
        zwlr_data_control_offer_v1_add_listener(offer, &OfferListener, d->pending.get());
    }
    static void selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *d = static_cast<ClipboardHandover::Device *>(data);
        if (offer && d->pending && d->pending->offer == offer)
            d->selection = std::move(d->pending);
        else
            d->selection.reset();
    }
    static void finished(void *data, zwlr_data_control_device_v1 *)
    {
        static_cast<ClipboardHandover::Device *>(data)->finished = true;
    }
    static void primary(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *d = static_cast<ClipboardHandover::Device *>(data);
        if (offer && d->pending && d->pending->offer == offer)
            d->pending.reset(); // the primary selection is left as it is
    }
};

namespace {
const zwlr_data_control_device_v1_listener DeviceListener = {DeviceEvents::dataOffer, DeviceEvents::selection,
                                                             DeviceEvents::finished, DeviceEvents::primary};
} // namespace

bool ClipboardHandover::cutsKeyCharacters(const std::string &appId)
{
    // The app ids of Chromium and the browsers and chat programs built on it or on
    // Electron, as they name their windows on Wayland.
    static const char *const names[] = {
        "chromium",    "chrome",  "brave",   "vivaldi",  "msedge",  "microsoft-edge", "opera",   "electron",
        "discord",     "vesktop", "webcord", "slack",    "element", "signal",         "teams",   "mattermost",
        "rocket.chat", "zulip",   "skype",   "whatsapp", "ferdium", "franz",          "caprine", "beeper"};
    std::string id = appId;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *name) { return id.find(name) != std::string::npos; });
}

bool ClipboardHandover::beyondKeys(char32_t c)
{
    return c > 0xffff && c <= 0x10ffff;
}

bool ClipboardHandover::joinsSequence(char32_t c)
{
    // zero-width joiner, the variation selectors, the keycap
    return c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f) || c == 0x20e3;
}

const char *ClipboardHandover::interfaceName()
{
    return zwlr_data_control_manager_v1_interface.name;
}

void ClipboardHandover::bind(wl_registry *registry, std::uint32_t name, std::uint32_t version)
{
    if (m_manager)
        return;
    m_manager = static_cast<zwlr_data_control_manager_v1 *>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
}

ClipboardHandover::ClipboardHandover(DisplayLink &link) : m_link(link) {}

ClipboardHandover::~ClipboardHandover()
{
    m_ours.reset();
    m_restored.reset();
    m_device.reset();
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
}

// Reads the user's clipboard into m_kept, once a job; false when it cannot be read whole.
bool ClipboardHandover::keepUsers()
{
    if (m_keeping)
        return true;
    // The compositor tells the device's selection as it makes the device: wlroots also
    // when there is none, KWin only when there is one. Two round trips bring it and its
    // types.
    if (!m_link.roundtrip() || !m_link.roundtrip() || m_device->finished)
        return false;
    m_kept.clear();
    m_keptEmpty = !m_device->selection;
    if (m_keptEmpty) {
        m_keeping = true;
        return true;
    }
    const auto deadline = Clock::now() + ReadTimeout;
    std::size_t total = 0;
    std::vector<std::string> types = m_device->selection->types;
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    for (const std::string &type : types) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        zwlr_data_control_offer_v1_receive(m_device->selection->offer, type.c_str(), fds[1]);
        close(fds[1]);
        if (!m_link.flush()) {
            close(fds[0]);
            return false;
        }
        std::string data;
        bool whole = false;
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            // The owner may be a client of this very connection's compositor that waits for
            // us: its events are handled while we wait.
            pollfd p[2] = {{fds[0], POLLIN, 0}, {wl_display_get_fd(m_link.display), POLLIN, 0}};
            m_link.flush();
            if (poll(p, 2, int(std::min<long long>(left, 50))) < 0 && errno != EINTR)
                break;
            if (p[1].revents & POLLIN)
                m_link.readEvents(std::chrono::milliseconds(0));
            if (!(p[0].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[65536];
            const ssize_t r = read(fds[0], buf, sizeof buf);
            if (r == 0) {
                whole = true;
                break;
            }
            if (r < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            data.append(buf, std::size_t(r));
            if ((total += std::size_t(r)) > ReadLimit)
                break;
        }
        close(fds[0]);
        if (!whole)
            return false;
        m_kept.emplace(type, std::move(data));
    }
    m_keeping = true;
    return true;
}

void ClipboardHandover::holdForReader()
{
    if (m_ours && m_ours->taken)
        m_link.waitUntil(m_ours->lastRead + HoldAfterRead, [] { return false; });
}

bool ClipboardHandover::put(wl_seat *seat, const std::string &utf8)
{
    if (!m_manager || !seat)
        return false;
    if (!m_device || m_device->finished || m_device->seat != seat) {
        m_device.reset();
        m_device = std::make_unique<Device>();
        m_device->seat = seat;
        m_device->device = zwlr_data_control_manager_v1_get_data_device(m_manager, seat);
        zwlr_data_control_device_v1_add_listener(m_device->device, &DeviceListener, m_device.get());
    }
    if (!keepUsers())
        return false;
    holdForReader();
    auto source = std::make_unique<Source>();
    source->source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source->source, &SourceListener, source.get());
    for (const char *type : TextTypes) {
        source->data.emplace(type, utf8);
        zwlr_data_control_source_v1_offer(source->source, type);
    }
    zwlr_data_control_device_v1_set_selection(m_device->device, source->source);
    m_restored.reset();
    m_ours = std::move(source);
    // Set once the compositor has it; the old source is cancelled by then.
    return m_link.roundtrip();
}

int ClipboardHandover::waitTaken(int times, Clock::time_point deadline)
{
    if (!m_ours)
        return 0;
    m_link.waitUntil(deadline, [&] { return m_ours->taken >= times || m_ours->cancelled; });
    return m_ours->taken;
}

void ClipboardHandover::restore()
{
    if (!m_keeping)
        return;
    m_keeping = false;
    // Someone set the clipboard after us: theirs stays.
    holdForReader();
    const bool ourStill = m_ours && !m_ours->cancelled;
    if (m_device && !m_device->finished && ourStill) {
        if (m_keptEmpty) {
            zwlr_data_control_device_v1_set_selection(m_device->device, nullptr);
        } else {
            auto source = std::make_unique<Source>();
            source->source = zwlr_data_control_manager_v1_create_data_source(m_manager);
            zwlr_data_control_source_v1_add_listener(source->source, &SourceListener, source.get());
            source->data = std::move(m_kept);
            for (const auto &[type, data] : source->data)
                zwlr_data_control_source_v1_offer(source->source, type.c_str());
            zwlr_data_control_device_v1_set_selection(m_device->device, source->source);
            m_restored = std::move(source);
        }
        m_link.roundtrip();
    }
    m_ours.reset();
    m_kept.clear();
}

} // namespace brindle::platform
