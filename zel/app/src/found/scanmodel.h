// The state of a scan as the screens show it.
#pragma once

#include "task/taskmodel2.h"

#include <QDateTime>

class ScanModel : public TaskModel2 {
    Q_OBJECT
    Q_DISABLE_COPY(ScanModel)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(quint64 filesFound READ filesFound NOTIFY filesFoundChanged)
    Q_PROPERTY(float scanPendingProgress READ scanPendingProgress WRITE setScanPendingProgress
                   NOTIFY scanProgressChanged)
    Q_PROPERTY(float recoverPendingProgress READ recoverPendingProgress WRITE
                   setRecoverPendingProgress NOTIFY recoverProgressChanged)
    Q_PROPERTY(
        QDateTime pendingDate READ pendingDate WRITE setPendingDate NOTIFY pendingDateChanged)

public:
    // Unknown is -1 so it sits outside the real modes; reset and the initial value use Fast, never
    // Unknown.
    enum Mode { Unknown = -1, Fast = 0, Advanced = 1, Smart = 2 };
    Q_ENUM(Mode)

    explicit ScanModel(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    quint64 filesFound() const { return m_filesFound; }
    // Emits nothing, so a caller can count many files cheaply; the screens see the new total only
    // when updateProgress emits filesFoundChanged.
    void incrementFilesFound() { ++m_filesFound; }
    float scanPendingProgress() const { return m_scanPendingProgress; }
    void setScanPendingProgress(float progress);
    float recoverPendingProgress() const { return m_recoverPendingProgress; }
    void setRecoverPendingProgress(float progress);
    QDateTime pendingDate() const { return m_pendingDate; }
    void setPendingDate(const QDateTime &date);
    // Only stores the flag, with no signal, so a screen learns of it only by calling isCrashed.
    void setCrashed(bool crashed) { m_crashed = crashed; }

    Q_INVOKABLE void resetFilesFound();
    // Smart counts as advanced here as well, so a check for advanced mode is true for two of the
    // modes.
    Q_INVOKABLE bool isAdvancedMode() const { return m_mode == Advanced || m_mode == Smart; }
    Q_INVOKABLE bool isCrashed() const { return m_crashed; }

    // These overrides give fixed answers: a minimum progress of 0, an estimated time of 0 and a
    // not-responding timeout of 600, whatever the scan state.
    float minimumProgress() const override { return 0; }
    int estimatedTime() const override { return 0; }
    int notRespondingTimeout() const override { return 600; }
    void updateProgress() override { emit filesFoundChanged(); }
    void reset() override;

signals:
    void modeChanged();
    void filesFoundChanged();
    void scanProgressChanged();
    void recoverProgressChanged();
    void pendingDateChanged();

private:
    // Starts as Fast, the same mode reset returns to.
    Mode m_mode = Fast;
    quint64 m_filesFound = 0;
    float m_scanPendingProgress = 0;
    float m_recoverPendingProgress = 0;
    QDateTime m_pendingDate;
    bool m_crashed = false;
};
