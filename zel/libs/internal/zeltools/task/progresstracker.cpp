#include "progresstracker.h"

#include "zeltask.h"

#include <algorithm>
#include <climits>

namespace {

bool isFraction(float value) {
    return value >= 0.0f && value <= 1.0f; // false for NaN too
}

} // namespace

ProgressTracker::ProgressTracker(QObject *parent)
    : QObject(parent)
    , m_progressTimer(this)
    , m_elapsedTimer(this) {
    m_progressTimer.setInterval(ProgressInterval);
    m_elapsedTimer.setInterval(ElapsedInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &ProgressTracker::progressTick);
    connect(&m_elapsedTimer, &QTimer::timeout, this, &ProgressTracker::elapsedTick);
}

void ProgressTracker::setTask(ZelTask *task) {
    m_task = task;
}

void ProgressTracker::setInitialRemaining(int ms) {
    m_initialRemaining = std::max(ms, 0);
    m_remaining = m_initialRemaining;
}

void ProgressTracker::setMinimumProgress(float progress) {
    m_minimumProgress = isFraction(progress) ? progress : 0.0f;
}

void ProgressTracker::setNotRespondingTimeout(int seconds) {
    const qint64 ms = seconds < 0 ? DefaultNotRespondingTimeout : qint64(seconds) * 1000;
    m_notRespondingTimeout = int(std::min<qint64>(ms, INT_MAX));
    m_notRespondingCountdown = m_notRespondingTimeout;
}

void ProgressTracker::start() {
    if (!m_task)
        return;
    m_progressTimer.start();
    m_elapsedTimer.start();
}

void ProgressTracker::stop() {
    stopTimers();
    m_remaining = 0;
}

void ProgressTracker::pause() {
    m_paused = true;
}

void ProgressTracker::resume() {
    m_paused = false;
}

void ProgressTracker::setProgress(float progress) {
    m_progress = isFraction(progress) ? progress : 0.0f;
    emit progressChanged();
}

void ProgressTracker::reset() {
    m_task = nullptr;
    m_progress = 0.0f;
    m_processedBytes = 0;
    m_elapsed = 0;
    m_remaining = 0;
    m_paused = false;
    m_minimumProgress = 0.0f;
    m_initialRemaining = 0;
    m_notRespondingTimeout = DefaultNotRespondingTimeout;
    m_notRespondingCountdown = DefaultNotRespondingTimeout;
}

void ProgressTracker::progressTick() {
    if (!m_task) {
        stopTimers();
        return;
    }
    if (m_paused)
        return;

    const float old = m_progress;
    const float p = m_task->progress();
    m_progress = p;

    // The time still needed is never negative, even when the model's estimate
    // has already run out.
    const int total = estimatedTotal(p);
    m_remaining = total != 0 ? std::max(total - m_elapsed, 0) : 0;

    // Bytes that still move (a long copy of one file) count as an answer.
    const qint64 bytes = m_task->processedBytes();
    const bool notResponding = countDownNotResponding(p != old || bytes != m_processedBytes);
    m_processedBytes = bytes;
    if (p >= 1.0f)
        stopTimers();
    emit progressChanged();
    if (notResponding)
        emit taskNotResponding();
}

void ProgressTracker::elapsedTick() {
    if (!m_task) {
        stopTimers();
        return;
    }
    if (m_paused)
        return;
    m_elapsed += m_elapsedTimer.interval();
    emit elapsedTimeChanged();
}

// The expected duration of the whole task in ms, extrapolated from the
// elapsed time once the progress is past the model's minimum. A tiny
// progress would give more than an int holds: the estimate is capped.
int ProgressTracker::estimatedTotal(float progress) const {
    if (progress <= m_minimumProgress)
        return m_initialRemaining;
    const float total = float(m_elapsed) / progress;
    return total < float(INT_MAX) ? int(total) : INT_MAX;
}

// Counts the countdown down by one progress interval, or restarts it when the
// progress moved. True once, on the tick where the countdown runs out while
// the task is active.
bool ProgressTracker::countDownNotResponding(bool progressMoved) {
    if (progressMoved) {
        m_notRespondingCountdown = m_notRespondingTimeout;
        return false;
    }
    if (m_notRespondingCountdown <= 0)
        return false; // already ran out, or never armed
    m_notRespondingCountdown -= m_progressTimer.interval();
    return m_notRespondingCountdown <= 0 && m_task->isActive();
}

void ProgressTracker::stopTimers() {
    m_progressTimer.stop();
    m_elapsedTimer.stop();
}
