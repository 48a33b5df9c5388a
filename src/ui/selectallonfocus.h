#pragma once

#include <QObject>

class QLineEdit;

namespace brindle::ui {

// Selects a line edit's whole text whenever it gets the focus. QLineEdit does that by
// itself only for tab focus; the dialogs want it when the program moves the focus too.
class SelectAllOnFocus final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Installs one filter (owned by `edit`) on `edit`.
    static void install(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace brindle::ui
