// The state of a recovery as the screens show it, with its summary of
// recovered and failed files.
#pragma once

#include "found/recoversummaryline.h"
#include "task/taskmodel2.h"

#include <QList>
#include <QQmlListProperty>
#include <QString>

// The summary lines are QObject children of the model, created by addSummaryLine and released by
// deleteSummary.
class RecoverModel : public TaskModel2 {
    Q_OBJECT
    Q_DISABLE_COPY(RecoverModel)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(quint64 totalSelectedFiles READ totalSelectedFiles WRITE setTotalSelectedFiles NOTIFY
                   totalSelectedFilesChanged)
    Q_PROPERTY(quint64 recoveredFiles READ recoveredFiles NOTIFY recoveredFilesChanged)
    Q_PROPERTY(float pendingProgress READ pendingProgress WRITE setPendingProgress NOTIFY
                   pendingProgressChanged)
    Q_PROPERTY(QString targetDir READ targetDir WRITE setTargetDir NOTIFY targetDirChanged)
    Q_PROPERTY(QString outputDir READ outputDir NOTIFY outputDirChanged)
    Q_PROPERTY(QQmlListProperty<RecoverSummaryLine> recoverSummary READ recoverSummary CONSTANT)
    Q_PROPERTY(bool pending MEMBER m_pending)

public:
    // Only stored and shown here; nothing in this model acts on the mode.
    enum Mode { Fast = 0, Advanced = 1 };
    Q_ENUM(Mode)
    enum RecoverResult { Recovered = 0, NotRecovered = 1, IOError = 2 };
    Q_ENUM(RecoverResult)

    explicit RecoverModel(QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    quint64 totalSelectedFiles() const { return m_totalSelectedFiles; }
    void setTotalSelectedFiles(quint64 total);
    quint64 recoveredFiles() const { return m_recoveredFiles; }
    float pendingProgress() const { return m_pendingProgress; }
    void setPendingProgress(float progress);
    // The local path of the chosen folder, ending in "/"; written as a file URL.
    QString targetDir() const { return m_targetDir; }
    void setTargetDir(const QString &url);
    // The dated folder the recovery writes into.
    QString outputDir() const { return m_outputDir; }
    void setOutputDir(const QString &dir);
    bool pending() const { return m_pending; }
    // Emits nothing, and the pending property has no notify signal, so QML does not see a change
    // made here.
    void setPending(bool pending) { m_pending = pending; }

    QQmlListProperty<RecoverSummaryLine> recoverSummary();
    // The summary in display order.
    const QList<RecoverSummaryLine *> &summaryLines();
    // Marks the summary unsorted. The line's result comes from the file's recovered flag and
    // ioError.
    void addSummaryLine(FileDetail *file, bool ioError);

    Q_INVOKABLE void softReset();
    Q_INVOKABLE bool openTargetDir();

    float minimumProgress() const override { return 0; }
    int estimatedTime() const override { return 0; }
    int notRespondingTimeout() const override { return 600; }
    void updateProgress() override { emit recoveredFilesChanged(); }
    // Beyond softReset, also restores the mode and the pending flag.
    void reset() override;

public slots:
    // One file of the running recovery is done (ZelScan::recoveryStatus).
    void handleRecoveryStatus(FileDetail *file, int status);

signals:
    void modeChanged();
    void totalSelectedFilesChanged();
    void recoveredFilesChanged();
    void pendingProgressChanged();
    void targetDirChanged();
    void outputDirChanged();

private:
    void deleteSummary();

    Mode m_mode = Fast;
    quint64 m_totalSelectedFiles = 0;
    quint64 m_recoveredFiles = 0;
    float m_pendingProgress = 0;
    // The URL last given to setTargetDir, kept so an unchanged URL is ignored.
    QString m_targetUrl;
    QString m_targetDir;
    QString m_outputDir;
    bool m_pending = false;
    // Owned lines in arrival order until summaryLines sorts them.
    QList<RecoverSummaryLine *> m_summary;
    // True when m_summary is in display order. Appending clears it; sorting or emptying the list
    // sets it.
    bool m_summarySorted = true;
};
