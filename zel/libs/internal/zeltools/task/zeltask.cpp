#include "zeltask.h"

#include <algorithm>

ZelTask::ZelTask(QObject *parent)
    : QThread(parent) {}

ZelTask::~ZelTask() {
    // Destroying a QThread whose thread still runs aborts the process. No
    // stateChanged here: receivers would see a half-destroyed task.
    changeState({Running, Paused}, Stopped);
    join();
}

void ZelTask::run() {
    const int result = runTask();
    if (changeState({Running, Paused, Stopped}, result == 0 ? Idle : Stopped))
        emit stateChanged();
    emit taskFinished(result);
}

float ZelTask::progress() const {
    return m_progress.load(std::memory_order_relaxed);
}

qint64 ZelTask::processedBytes() const {
    return m_processedBytes.load(std::memory_order_relaxed);
}

bool ZelTask::isActive() const {
    const TaskState current = state();
    return current == Running || current == Paused;
}

bool ZelTask::isPaused() const {
    return state() == Paused;
}

void ZelTask::start() {
    if (isActive())
        return;
    join();
    setProgress(0.0f);
    // The task is Running before its thread begins, so that a second start or
    // a stop issued before the thread's first instruction is not lost.
    if (changeState({Idle, Stopped}, Running))
        emit stateChanged();
    QThread::start();
}

void ZelTask::stop(bool) {
    if (changeState({Running, Paused}, Stopped))
        emit stateChanged();
    join();
}

// Taking the lock after the join orders the thread's work, up to its last
// state change, before what the caller does next in a way that
// ThreadSanitizer sees: the join inside QThread::wait lives in the
// uninstrumented Qt library.
void ZelTask::join() {
    wait();
    std::lock_guard lock(m_mutex);
}

void ZelTask::pause() {
    if (changeState({Running}, Paused))
        emit stateChanged();
}

void ZelTask::resume() {
    if (changeState({Paused}, Running))
        emit stateChanged();
}

qint64 ZelTask::totalBytes() const {
    return m_totalBytes.load(std::memory_order_relaxed);
}

ZelTask::TaskState ZelTask::state() const {
    std::lock_guard lock(m_mutex);
    return m_state;
}

int ZelTask::runTask() {
    return 0;
}

void ZelTask::waitWhilePaused() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_state != Paused; });
}

void ZelTask::setProgress(float progress) {
    m_progress.store(progress, std::memory_order_relaxed);
}

void ZelTask::setProcessedBytes(qint64 bytes) {
    m_processedBytes.store(bytes, std::memory_order_relaxed);
}

void ZelTask::setTotalBytes(qint64 bytes) {
    m_totalBytes.store(bytes, std::memory_order_relaxed);
}

// Only the moves of the state table are made: pausing a task that is not
// running, for instance, would leave it "active" without a thread.
bool ZelTask::changeState(std::initializer_list<TaskState> from, TaskState to) {
    std::lock_guard lock(m_mutex);
    if (m_state == to || std::find(from.begin(), from.end(), m_state) == from.end())
        return false;
    m_state = to;
    m_wake.notify_all();
    return true;
}
