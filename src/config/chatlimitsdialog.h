#pragma once

#include "core/chatlimits.h"

#include <QDialog>

class QCheckBox;
class QSpinBox;

namespace brindle::config {

// The chat's limits, opened from Configure's Other page: how many lines the chat takes in
// how many seconds, and how long a line it takes. OK keeps what the boxes say for
// Configure to commit; closing it otherwise keeps nothing.
class ChatLimitsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ChatLimitsDialog(const core::ChatLimits &limits, QWidget *parent = nullptr);

    // What the boxes say now.
    core::ChatLimits limits() const;

    static constexpr int WidthTwips = 5160;
    static constexpr int HeightTwips = 2940;

private:
    void enableNumbers();

    QCheckBox *m_pace = nullptr;
    QSpinBox *m_lines = nullptr;
    QSpinBox *m_seconds = nullptr;
    QCheckBox *m_split = nullptr;
    QSpinBox *m_splitAt = nullptr;
};

} // namespace brindle::config
