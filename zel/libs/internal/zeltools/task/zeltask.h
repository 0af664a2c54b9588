// The base of every long-running device task: a worker thread with a small,
// lock-protected state machine that the interface can pause, resume and stop.
#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

// A subclass does its work in runTask(), which runs on the task's own thread
// and returns 0 for success or a negative code of its own. Between units of
// work it calls waitWhilePaused() and then checks isActive(): stop() blocks
// the caller until the thread has ended, so runTask must leave promptly once
// the task is no longer active. Progress and byte counters are written
// without the lock (readers tolerate a stale value); the state is only read
// and changed through the operations below. A subclass whose runTask uses its
// own members or its overrides stops the task in its own destructor.
class ZelTask : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY(ZelTask)

public:
    // Idle: never started, or the last run returned 0. Stopped: stopped by
    // request, or the last run returned a non-zero code.
    enum TaskState { Idle = 0, Running = 1, Stopped = 2, Paused = 3 };
    Q_ENUM(TaskState)

    explicit ZelTask(QObject *parent = nullptr);
    ~ZelTask() override;

    void run() final;
    virtual float progress() const;
    virtual qint64 processedBytes() const;
    virtual bool isActive() const;
    virtual bool isPaused() const;
    // Does nothing while the task is active; otherwise runs it again from
    // progress 0 once a previous run has left its thread.
    virtual void start();
    // `force` is for subclasses that can also stop softly.
    virtual void stop(bool force);
    virtual void pause();
    virtual void resume();

    qint64 totalBytes() const;
    TaskState state() const;

signals:
    void stateChanged();
    void taskFinished(int code);

protected:
    virtual int runTask();
    // Sleeps while the task is paused; resume() and stop() wake it.
    void waitWhilePaused();

    void setProgress(float progress);
    void setProcessedBytes(qint64 bytes);
    void setTotalBytes(qint64 bytes);

private:
    bool changeState(std::initializer_list<TaskState> from, TaskState to);
    // Waits until the thread has left run().
    void join();

    std::atomic<float> m_progress = 0.0f;
    std::atomic<qint64> m_processedBytes = 0;
    std::atomic<qint64> m_totalBytes = 0;
    TaskState m_state = Idle;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
};
