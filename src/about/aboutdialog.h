#pragma once

#include "aboutlogic.h"

#include <QDialog>
#include <QTimer>

#include <array>

class QPushButton;

namespace brindle::about {

// `About`: the program's name, version and credits. Created for each showing; its four
// `Bye` buttons all close it while `Timer1` moves their captions along.
class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    static const QString Blurb;

    explicit AboutDialog(QWidget *parent = nullptr);

    QPushButton *Bye(int index) const { return m_bye.at(index); }
    ByeCaptions captions() const;
    QTimer &timer() { return m_timer; }
    // One tick of `Timer1`.
    void rotateCaptions();

    void done(int result) override;

private:
    void onBye(int index);

    std::array<QPushButton *, 4> m_bye{};
    QTimer m_timer;
};

} // namespace brindle::about
