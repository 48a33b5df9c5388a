/*
 * Holds the address book window through a QPointer, which turns null by itself once the window is
 * deleted; that alone tells Open whether to build and load a fresh one, and Close whether there is
 * anything to end.
 */
#include "addressbookopener.h"

#include "addressbookwindow.h"

namespace brindle::book {

AddressBookOpener::AddressBookOpener(core::AppSettings &settings, core::SettingsStore &store,
                                     send::KeystrokeSender &sender, core::Prompts &prompts, QWidget *parent)
    : m_settings(settings), m_store(store), m_sender(sender), m_parent(parent), m_prompts(prompts)
{
}

AddressBookOpener::~AddressBookOpener()
{
    Close();
}

AddressBookWindow *AddressBookOpener::Open()
{
    if (m_window.isNull()) {
        m_window = new AddressBookWindow(m_settings, m_store, m_sender, m_prompts, m_parent);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window.data();
}

void AddressBookOpener::Close()
{
    if (m_window.isNull())
        return;
    AddressBookWindow *window = m_window.data();
    // Sets the exit flag before closing, so a failed save is reported but cannot keep the window
    // open.
    window->closeForExit();
    // WA_DeleteOnClose defers the deletion; make it immediate, the caller may be quitting.
    delete window;
}

} // namespace brindle::book
