// The base of the models that describe a device task to the screens.
#pragma once

#include <QObject>

// A subclass fixes its task kind at construction and says how the progress
// tracker is to judge its task: below or at minimumProgress the remaining
// time is the model's estimatedTime.
class TaskModel2 : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TaskModel2)
    Q_PROPERTY(TaskId taskId READ taskId CONSTANT)

public:
    enum TaskId { TestTask = 0, EraseTask = 1, ScanTask = 2, RecoverTask = 3, PreviewTask = 4 };
    Q_ENUM(TaskId)

    TaskId taskId() const { return m_taskId; }

    virtual float minimumProgress() const = 0;
    // Milliseconds.
    virtual int estimatedTime() const = 0;
    // Seconds.
    virtual int notRespondingTimeout() const = 0;
    // Called on every progress notification so that the model can emit its
    // own change signals.
    virtual void updateProgress() {}
    // Clears the model's task fields.
    Q_INVOKABLE virtual void reset() {}

protected:
    explicit TaskModel2(TaskId taskId, QObject *parent = nullptr)
        : QObject(parent)
        , m_taskId(taskId) {}

private:
    const TaskId m_taskId;
};
