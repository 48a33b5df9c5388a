#pragma once

#include <QPushButton>

namespace brindle::mainwin {

// A macro button. A caption longer than the button is cut at its end, where a reader
// expects it, not at both ends as a centred text would be; the whole caption is then the
// button's tip. The caption itself stays as set: an "&" still marks the access key.
class MacroButton final : public QPushButton {
    Q_OBJECT
public:
    explicit MacroButton(QWidget *parent = nullptr);

    // The caption as it shows at the button's present width.
    QString shownText() const;
    bool isCaptionCut() const { return shownText() != text(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A caption as it reads, without the marks of its access key ("&&" stands for an "&").
QString PlainCaption(const QString &caption);

} // namespace brindle::mainwin
