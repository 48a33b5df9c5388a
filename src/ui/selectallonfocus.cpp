#include "selectallonfocus.h"

#include <QFocusEvent>
#include <QLineEdit>

namespace brindle::ui {

void SelectAllOnFocus::install(QLineEdit *edit)
{
    edit->installEventFilter(new SelectAllOnFocus(edit));
}

bool SelectAllOnFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // Coming back from another window or a popup keeps whatever the user had selected.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                edit->selectAll();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brindle::ui
