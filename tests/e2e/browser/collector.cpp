/*
 * Takes the page's posts on one background thread that polls a wake pipe, the listening socket and
 * the open connections. Bytes gather per connection until answered() finds a whole request, which
 * either fetches the page or goes to record(); then a reply is sent and the connection closed.
 * What was recorded is shared with the getters under one mutex. The constructor sets up the
 * sockets before it starts the thread, and the destructor ends the thread before it closes them.
 */
#include "collector.h"

#include <map>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindle::e2e {

ChatCollector::ChatCollector(const QByteArray &page, const QString &title)
    : m_page(QByteArray(page).replace("@TITLE@", title.toHtmlEscaped().toUtf8()))
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // a free port, so parallel tests never meet
    socklen_t length = sizeof address;
    // pipe2 comes last, so a failure at any step leaves only the socket to close; m_socket at -1
    // then makes listening() false, and no thread is started.
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_socket, 16) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

ChatCollector::~ChatCollector()
{
    // There is no thread when the constructor gave up. Otherwise the byte ends the endless poll in
    // serve(), and the join must come before the closes, as the thread uses these descriptors
    // until it returns.
    if (m_thread.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const auto written = ::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_socket, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
}

QString ChatCollector::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QStringList ChatCollector::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QString ChatCollector::draft() const
{
    std::lock_guard lock(m_mutex);
    return m_draft;
}

int ChatCollector::loads() const
{
    std::lock_guard lock(m_mutex);
    return m_loads;
}

int ChatCollector::readies() const
{
    std::lock_guard lock(m_mutex);
    return m_readies;
}

QStringList ChatCollector::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QStringList ChatCollector::strays() const
{
    std::lock_guard lock(m_mutex);
    return m_strays;
}

namespace {

void Reply(int connection, const QByteArray &status, const QByteArray &type, const QByteArray &body)
{
    QByteArray reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (!type.isEmpty())
        reply += "Content-Type: " + type + "\r\n";
    reply += "\r\n" + body;
    qsizetype sent = 0;
    while (sent < reply.size()) {
        pollfd fd{connection, POLLOUT, 0};
        if (::poll(&fd, 1, 5000) <= 0)
            return;
        // A send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a connection
        // the browser has dropped into an error return, where a SIGPIPE would by default end the
        // whole test process.
        const ssize_t n =
            ::send(connection, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

// Browsers open connections ahead of need and may leave them idle: every connection is
// read as its bytes come, so an idle one never holds up the page's posts.
void ChatCollector::serve()
{
    std::map<int, QByteArray> open;
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_socket, POLLIN, 0}};
        for (const auto &[fd, _] : open)
            fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
            continue;
        if (fds[0].revents) {
            for (const auto &[fd, _] : open)
                ::close(fd);
            return;
        }
        if (fds[1].revents & POLLIN) {
            // Accepted before the loop below closes anything, so the new descriptor cannot have
            // the number of one still listed in fds; it is polled from the next round on.
            const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                open.emplace(connection, QByteArray());
        }
        for (size_t k = 2; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            const int connection = fds[k].fd;
            QByteArray &have = open[connection];
            char buffer[65536];
            // Hang-ups and errors come here too: once no bytes are left, read returns 0 or less
            // and the connection is dropped with whatever part of a request it held.
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n > 0)
                have.append(buffer, n);
            if (n <= 0 || answered(connection, have)) {
                ::close(connection);
                open.erase(connection);
            }
        }
    }
}

bool ChatCollector::answered(int connection, const QByteArray &request)
{
    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = request.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray method = first.value(0), target = first.value(1);
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    qsizetype length = 0;
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    // For "POST /draft HTTP/1.1" with "Content-Length: 5" as its one header, headerEnd is 39, so
    // 39 + 4 + 5 = 48 bytes must be there; with fewer, serve() keeps reading. Without that header
    // the request ends at the blank line.
    if (request.size() < headerEnd + 4 + length)
        return false;
    if (method == "GET" && path == "/") {
        {
            // Counted before the page goes out, so a page that has loaded is already in loads().
            // The lock ends before Reply, which may wait on the browser, so the getters are not
            // held up.
            std::lock_guard lock(m_mutex);
            ++m_loads;
        }
        Reply(connection, "200 OK", "text/html; charset=utf-8", m_page);
        return true;
    }
    record(method, path, request.mid(headerEnd + 4, length));
    Reply(connection, "204 No Content", {}, {});
    return true;
}

void ChatCollector::record(const QByteArray &method, const QByteArray &path, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    if (method == "POST" && path == "/message") {
        m_messages << QString::fromUtf8(body);
        m_draft.clear();
    } else if (method == "POST" && path == "/draft") {
        m_draft = QString::fromUtf8(body);
    } else if (method == "POST" && path == "/event") {
        m_events << QString::fromUtf8(body);
    } else if (method == "POST" && path == "/ready") {
        ++m_readies;
    } else if (path != "/favicon.ico") {
        // Browsers ask for the icon unprompted, so it is no stray. A known path with another
        // method is one.
        m_strays << QString::fromLatin1(method + ' ' + path);
    }
}

} // namespace brindle::e2e
