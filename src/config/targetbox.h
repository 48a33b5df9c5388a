#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace brindle::config {

// The titles the `Targ` box lists: the known chat programs first, in their order, then
// the titles of the windows open now, sorted, without empty titles or repeats.
QStringList TargetChoices(const QStringList &known, const std::vector<std::string> &openTitles);

// `Targ`: an editable drop-down whose list is read afresh each time it is opened, so a
// window opened after the dialog can still be picked. The text typed or chosen stays as
// it is when the list is read again.
class TargetBox final : public QComboBox {
    Q_OBJECT
public:
    using Source = std::function<QStringList()>;

    explicit TargetBox(Source source, QWidget *parent = nullptr);

    // Reads the list again from the source.
    void refresh();
    void showPopup() override;

private:
    Source m_source;
};

} // namespace brindle::config
