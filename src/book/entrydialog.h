#pragma once

#include "bookentry.h"
#include "core/prompts.h"

#include <QDialog>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace brindle::book {

class BookModel;

// What the address book tells the entry dialog before each opening.
struct EntryHandOver final {
    bool EditMode = false;   // true: edit the entry at EditPosition; false: add one
    BookEntry EditEntry;     // the entry as it stood when Edit Entry was chosen
    qint16 EditPosition = 0; // its position in the list, counted from 1
};

// `NewBook`: adds a contact to the address book's list or changes one in place.
//
// The chooser opens with a selection, so OK always has an icon: the entry's own icon
// when editing, picture 1 when adding.
class EntryDialog final : public QDialog {
    Q_OBJECT
public:
    static const QString FillInMessage;
    static const QString QuoteMessage;
    // The designed outer place and size, in twips.
    static constexpr int DesignLeftTwips = 6120;
    static constexpr int DesignTopTwips = 3090;
    static constexpr int DesignWidthTwips = 6060;
    static constexpr int DesignHeightTwips = 4005;

    EntryDialog(BookModel &list, const EntryHandOver &handOver, core::Prompts &prompts,
                QWidget *parent = nullptr);

    // Text box i: 0 name, 1 chat address, 2 e-mail, 3 other.
    QLineEdit *Dat(int index) const { return m_dat.at(index); }
    QListWidget *ICOChoose() const { return m_chooser; }
    QPushButton *Add() const { return m_ok; }
    QPushButton *Nope() const { return m_cancel; }
    // The picture number the preview `CurICO` shows.
    int previewIcon() const { return m_previewIcon; }
    // Row of the list that OK wrote, or -1 when the dialog wrote nothing.
    int writtenRow() const { return m_writtenRow; }

    void FillIconChooser();

private:
    void showPreview(int icon);
    void onOk();

    BookModel &m_list;
    const EntryHandOver &m_handOver;
    core::Prompts &m_prompts;
    std::array<QLineEdit *, 4> m_dat{};
    QListWidget *m_chooser = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    int m_previewIcon = 1;
    int m_writtenRow = -1;
};

} // namespace brindle::book
