#pragma once

// The windows the KDE tests type into, under a headless KWin (see kwin.sh): a GTK entry
// (zenity, which prints what it got when Enter presses its OK) and the Qt recording
// window, both native Wayland clients. They are found through the backend's own window
// list, which a test sets once.

#include "platform/windowsystem.h"

#include <QProcess>
#include <QString>

namespace brindle::e2e::kwin {

void SetWindowSystem(platform::WindowSystem *windows);

class RecordingTarget final {
public:
    enum Kind { Gtk, Qt };

    // `appId`: the Qt window's app id, instead of the program's own.
    RecordingTarget(Kind kind, const QString &title, const QString &appId = {});
    ~RecordingTarget();
    // Starts it and waits until its window is there, new, and has the focus.
    bool start();
    void stop();
    // What it recorded: the Qt window's whole text; what zenity printed.
    QString text() const;
    // The recorded text once it equals `expected`, or what it is when time runs out.
    QString waitForText(const QString &expected, int timeoutMs = 20000) const;
    platform::WindowId id() const { return m_id; }
    const QString &title() const { return m_title; }

private:
    Kind m_kind;
    QString m_title;
    QString m_appId;
    QString m_out;
    mutable QProcess m_process;
    mutable QByteArray m_printed;
    platform::WindowId m_id = 0;
};

} // namespace brindle::e2e::kwin
