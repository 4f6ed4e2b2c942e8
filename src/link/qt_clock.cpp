/*
 * Runs repeating timers and posted calls on Qt's event loop. StartTimer() files each QTimer in a
 * map under a rising id, which StopTimer() takes to find and remove it.
 */
#include "qt_clock.h"

#include <QMetaObject>
#include <QTimer>
#include <memory>

namespace qexconf {

QtClock::QtClock(QObject* parent) : QObject(parent) {
    m_Elapsed.start();
}

QtClock::~QtClock() {
    for (auto& [id, timer] : m_Timers) {
        timer->stop();
        delete timer;
    }
}

std::tm QtClock::LocalTime() const {
    const std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

IClock::TimerId QtClock::StartTimer(int periodMs, std::function<void()> onTick) {
    const TimerId id = m_nNextId++;
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    // A negative period becomes 0, which fires on each pass of the event loop.
    timer->setInterval(periodMs < 0 ? 0 : periodMs);
    // The handler may stop (and so delete) its own timer: it runs from a copy.
    auto handler = std::make_shared<std::function<void()>>(std::move(onTick));
    connect(timer, &QTimer::timeout, this, [handler]() {
        auto keep = handler;
        (*keep)();
    });
    m_Timers[id] = timer;
    timer->start();
    return id;
}

void QtClock::StopTimer(TimerId id) {
    auto it = m_Timers.find(id);
    if (it == m_Timers.end()) {
        return;
    }
    it->second->stop();
    // A handler may stop its own timer while that timer is still emitting timeout, so the deletion
    // waits for the event loop.
    it->second->deleteLater();
    m_Timers.erase(it);
}

void QtClock::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

}  // namespace qexconf
