// Samples the progress of the current task, keeps its elapsed time and
// estimates the time it still needs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class ZelTask;

// Runs on the GUI thread. Elapsed time is counted in timer intervals, not
// read from a clock, so it stands still while the tracker is paused.
class ProgressTracker : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(ProgressTracker)

public:
    static constexpr int ProgressInterval = 100;                // ms
    static constexpr int ElapsedInterval = 1000;                // ms
    static constexpr int DefaultNotRespondingTimeout = 1800000; // ms

    explicit ProgressTracker(QObject *parent = nullptr);

    void setTask(ZelTask *task);
    // The whole duration the model expects, in ms; negative values become 0.
    void setInitialRemaining(int ms);
    // Up to this progress the remaining time comes from the initial estimate;
    // values outside 0..1 become 0.
    void setMinimumProgress(float progress);
    // A negative value means the default. A timeout of 0 never fires.
    void setNotRespondingTimeout(int seconds);

    void start();
    void stop();
    void pause();
    void resume();
    // Values outside 0..1 become 0.
    void setProgress(float progress);
    void reset();

    float progress() const { return m_progress; }
    int elapsed() const { return m_elapsed; }
    int remaining() const { return m_remaining; }

signals:
    void progressChanged();
    void elapsedTimeChanged();
    // Emitted once when the task's progress has not moved for the whole
    // not-responding timeout while it was active and not paused.
    void taskNotResponding();

private slots:
    void progressTick();
    void elapsedTick();

private:
    int estimatedTotal(float progress) const;
    bool countDownNotResponding(bool progressMoved);
    void stopTimers();

    QPointer<ZelTask> m_task;
    float m_progress = 0.0f;
    qint64 m_processedBytes = 0;
    int m_elapsed = 0;
    int m_remaining = 0;
    QTimer m_progressTimer;
    QTimer m_elapsedTimer;
    bool m_paused = false;
    float m_minimumProgress = 0.0f;
    int m_initialRemaining = 0;
    int m_notRespondingTimeout = DefaultNotRespondingTimeout;
    int m_notRespondingCountdown = DefaultNotRespondingTimeout;
};
