#pragma once

#include <QElapsedTimer>
#include <QString>
#include <algorithm>

namespace mail::protocol {

// How long one step of a conversation (a command and its whole answer) may
// take. Every byte resets an inactivity limit, so a server dripping a byte now
// and then could hold the caller forever; this deadline instead grows only with
// what arrived: the inactivity limit as grace, plus the time the bytes so far
// take at kMinimumRate.
class StepDeadline {
  public:
    // Below even a poor mobile link, yet thousands of times a trickle.
    static constexpr qint64 kMinimumRate = 4 * 1024;

    explicit StepDeadline(int grace_ms) : grace_ms_(grace_ms) {}

    // A new step begins; received is the count of bytes read before it.
    void start(qint64 received) {
        clock_.start();
        start_bytes_ = received;
    }
    // How long the next read may wait: never more than the inactivity limit,
    // and nothing once the step has run out of time.
    int read_wait_ms(qint64 received) const {
        const qint64 left = allowed_ms(received) - clock_.elapsed();
        return static_cast<int>(std::clamp<qint64>(left, 0, grace_ms_));
    }
    bool passed(qint64 received) const { return clock_.elapsed() >= allowed_ms(received); }
    QString text(qint64 received) const {
        return QString("the server timed out (only %1 bytes in %2 seconds)")
            .arg(received - start_bytes_)
            .arg(clock_.elapsed() / 1000);
    }

  private:
    qint64 allowed_ms(qint64 received) const {
        return grace_ms_ + (received - start_bytes_) * 1000 / kMinimumRate;
    }

    int grace_ms_;
    QElapsedTimer clock_;
    qint64 start_bytes_ = 0;
};

}  // namespace mail::protocol
