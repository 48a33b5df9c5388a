#pragma once

// A small HTTP server on 127.0.0.1 that serves the chat page and records what the page
// posts back: every message sent with Enter, the text still in the box, and how often
// the page was loaded. It answers on a thread of its own, so a test may wait in any way
// it likes. Not thread-safe to construct or destroy concurrently; the getters are.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace brindle::e2e {

class ChatCollector final {
public:
    // Serves `page` (UTF-8) with "@TITLE@" replaced by `title`.
    ChatCollector(const QByteArray &page, const QString &title);
    ~ChatCollector();
    ChatCollector(const ChatCollector &) = delete;
    ChatCollector &operator=(const ChatCollector &) = delete;

    bool listening() const { return m_socket >= 0; }
    int port() const { return m_port; }
    QString url() const;

    QStringList messages() const;
    QString draft() const;
    int loads() const;
    // Times the page's script ran to its end and focused the box.
    int readies() const;
    // What the page told of its events, when it was asked to (see chat.html).
    QStringList events() const;
    // Requests that were neither the page nor something it posts: a stray navigation.
    QStringList strays() const;

private:
    void serve();
    // Answers a complete request and says so; false while more of it is to come.
    bool answered(int connection, const QByteArray &request);
    void record(const QByteArray &method, const QByteArray &path, const QByteArray &body);

    QByteArray m_page;
    int m_socket = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    QStringList m_messages;
    QString m_draft;
    int m_loads = 0;
    int m_readies = 0;
    QStringList m_events;
    QStringList m_strays;
};

} // namespace brindle::e2e
