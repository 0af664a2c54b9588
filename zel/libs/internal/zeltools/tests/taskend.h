// Waiting in a test for the end of a task. taskFinished is emitted on the
// task's own thread: a QSignalSpy filled there while the test polls it is a
// data race, so the code is handed over through atomics instead.
#pragma once

#include "task/zeltask.h"

#include <QTest>

#include <atomic>

class TaskEnd {
public:
    explicit TaskEnd(ZelTask &task)
        : m_connection(QObject::connect(
              &task, &ZelTask::taskFinished, &task,
              [this](int code) {
                  m_code.store(code, std::memory_order_relaxed);
                  m_count.fetch_add(1, std::memory_order_release);
              },
              Qt::DirectConnection)) {}
    ~TaskEnd() { QObject::disconnect(m_connection); }
    TaskEnd(const TaskEnd &) = delete;
    TaskEnd &operator=(const TaskEnd &) = delete;

    // Polls until the task has finished `count` times in all; false when it
    // has not within `timeoutMs`.
    bool wait(int timeoutMs, int count = 1) {
        return QTest::qWaitFor([&] { return m_count.load(std::memory_order_acquire) >= count; },
                               timeoutMs);
    }
    int count() const { return m_count.load(std::memory_order_acquire); }
    // The code of the last end.
    int code() const { return m_code.load(std::memory_order_relaxed); }

private:
    QMetaObject::Connection m_connection;
    std::atomic<int> m_code = 0;
    std::atomic<int> m_count = 0;
};

// Starts `task` and polls until it has finished: its code, or `timedOut`
// when it has not ended within `timeoutMs`.
inline int runTaskToEnd(ZelTask &task, int timeoutMs, int timedOut) {
    TaskEnd end(task);
    task.start();
    return end.wait(timeoutMs) ? end.code() : timedOut;
}
