#pragma once

#include "addressbookwindow.h"
#include "core/prompts.h"

#include <QPointer>

namespace brindle::book {

// Keeps the one address book window of the run. Each opening after a close creates and
// loads a fresh window; asking while it is open shows the same one.
class AddressBookOpener final {
public:
    AddressBookOpener(core::AppSettings &settings, core::SettingsStore &store, send::KeystrokeSender &sender,
                      core::Prompts &prompts, QWidget *parent = nullptr);
    // As main.cpp still builds it: the activation is the sender's own.
    AddressBookOpener(core::AppSettings &settings, core::SettingsStore &store,
                      send::TargetActivation &activation, send::KeystrokeSender &sender,
                      core::Prompts &prompts, QWidget *parent = nullptr)
        : AddressBookOpener(settings, store, sender, prompts, parent)
    {
        (void)activation;
    }
    // Closes an open window, so its book is saved.
    ~AddressBookOpener();
    AddressBookOpener(const AddressBookOpener &) = delete;
    AddressBookOpener &operator=(const AddressBookOpener &) = delete;

    // Shows the window modelessly, creating and loading it when none is open, and
    // returns at once.
    AddressBookWindow *Open();
    // Closes the window if it is open: the book and the view mode are saved and the
    // window is destroyed, also when the book cannot be written (the program is ending;
    // the user is told).
    void Close();
    bool isOpen() const { return !m_window.isNull(); }
    AddressBookWindow *window() const { return m_window.data(); }

private:
    core::AppSettings &m_settings;
    core::SettingsStore &m_store;
    send::KeystrokeSender &m_sender;
    QWidget *m_parent;
    core::Prompts &m_prompts;
    QPointer<AddressBookWindow> m_window;
};

} // namespace brindle::book
