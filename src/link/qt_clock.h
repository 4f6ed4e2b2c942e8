#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <map>

#include "clock.h"

class QTimer;

namespace qexconf {

// The clock of the application: Qt timers on the event loop of the calling thread.
class QtClock final : public QObject, public IClock {
    Q_OBJECT
public:
    explicit QtClock(QObject* parent = nullptr);
    ~QtClock() override;

    std::int64_t NowMs() const override { return m_Elapsed.elapsed(); }
    std::tm LocalTime() const override;
    TimerId StartTimer(int periodMs, std::function<void()> onTick) override;
    void StopTimer(TimerId id) override;
    void Post(std::function<void()> fn) override;

private:
    QElapsedTimer m_Elapsed;
    TimerId m_nNextId = 1;
    std::map<TimerId, QTimer*> m_Timers;
};

}  // namespace qexconf
