#include "afterfirstpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace brindle::ui {

namespace {

class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(std::function<void()> work, int latestMs) : QObject(qApp), m_work(std::move(work))
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(latestMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Queued: the paint is still being drawn, and the window reaches the screen only
        // once every widget in it has drawn.
        if (event->type() == QEvent::Paint && !m_queued && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->isWindow()) {
            m_queued = true;
            QMetaObject::invokeMethod(
                this, [this] { run(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run()
    {
        if (!m_work)
            return;
        qApp->removeEventFilter(this);
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        deleteLater();
        work();
    }

    std::function<void()> m_work;
    bool m_queued = false;
};

} // namespace

void AfterFirstPaint(std::function<void()> work, int latestMs)
{
    new FirstPaintWatch(std::move(work), latestMs);
}

} // namespace brindle::ui
