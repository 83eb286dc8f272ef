/*
 * Turns seconds into whole milliseconds, rounded up, then either sleeps the thread or runs nested
 * event loops until a monotonic deadline passes.
 */
#include "shell/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace gleanwell {

void WaitSeconds(float seconds, bool pumpEvents) {
    // The negated test also returns on NaN, since any comparison with NaN is false.
    if (!(seconds > 0.0F)) {
        return;
    }
    const auto milliseconds = static_cast<qint64>(std::ceil(double(seconds) * 1000.0));
    if (!pumpEvents || QCoreApplication::instance() == nullptr) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    // QDeadlineTimer runs on the monotonic clock.
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 1), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace gleanwell
