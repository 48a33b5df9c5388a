#pragma once

#include <QComboBox>
#include <QSet>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace brindle::config {

// The titles the `Targ` box lists: the known chat programs first, in their order, then
// the titles of the windows open now, sorted, without empty titles or repeats.
QStringList TargetChoices(const QStringList &known, const std::vector<std::string> &openTitles);
// The application names it lists instead when the target is an application: those of
// the windows open now, sorted, without repeats.
QStringList ApplicationChoices(const std::vector<std::vector<std::string>> &openAppIds);

// `Targ`: an editable drop-down whose list is read afresh each time it is opened, so a
// window opened after the dialog can still be picked. The text typed or chosen stays as
// it is when the list is read again. Items can be marked (shown in bold): the ones the
// text names now.
class TargetBox final : public QComboBox {
    Q_OBJECT
public:
    using Source = std::function<QStringList()>;

    explicit TargetBox(Source source, QWidget *parent = nullptr);

    // Reads the list again from the source. The text, and where it is being typed, stay.
    void refresh();
    void showPopup() override;

    void setMarked(const QSet<QString> &marked);
    bool isMarked(int index) const;

private:
    void applyMarks();

    Source m_source;
    QSet<QString> m_marked;
};

} // namespace brindle::config
