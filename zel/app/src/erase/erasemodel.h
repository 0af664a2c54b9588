// The erase method chosen on the erase screens, its custom passes, the time
// estimate and the texts that describe the running erase.
#pragma once

#include "erase/erasecustompass.h"
#include "erase/zelerase.h"
#include "persistent/zelpersistent.h"
#include "task/taskmodel2.h"

#include <QDateTime>
#include <QList>
#include <QQmlListProperty>
#include <QStringList>

class StorageDevices;

class EraseModel : public TaskModel2 {
    Q_OBJECT
    Q_PROPERTY(Pattern pattern READ pattern WRITE setPattern NOTIFY patternChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString customPassPattern READ customPassPattern WRITE setCustomPassPattern NOTIFY
                   customPassPatternChanged)
    Q_PROPERTY(QQmlListProperty<EraseCustomPass> customPasses READ customPassList NOTIFY
                   customPassesChanged)
    Q_PROPERTY(quint64 estimationTime READ estimationTime WRITE setEstimationTime NOTIFY
                   estimationTimeChanged)
    Q_PROPERTY(quint8 currentPass READ currentPass NOTIFY currentPassChanged)
    Q_PROPERTY(quint8 totalPasses READ totalPasses NOTIFY totalPassesChanged)
    Q_PROPERTY(QString currentMethod READ currentMethod NOTIFY currentMethodChanged)
    Q_PROPERTY(
        QString statusMessage READ statusMessage WRITE setStatusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(CustomFieldType currentCustomFieldType READ currentCustomFieldType WRITE
                   setCustomFieldFilter NOTIFY currentCustomFieldTypeChanged)
    Q_PROPERTY(int currentItem READ currentItem WRITE setCurrentItem NOTIFY currentItemChanged)
    Q_PROPERTY(float pendingProgress READ pendingProgress WRITE setPendingProgress NOTIFY
                   pendingProgressChanged)
    Q_PROPERTY(
        QDateTime pendingDate READ pendingDate WRITE setPendingDate NOTIFY pendingDateChanged)
    Q_PROPERTY(EraseCustomPass::CustomType customPassType READ customPassType WRITE
                   setCustomPassType NOTIFY customPassTypeChanged)
    Q_PROPERTY(QString patternCustomDescription READ patternCustomDescription NOTIFY
                   patternCustomDescriptionChanged)
    Q_PROPERTY(QString patternCustomName READ patternCustomName NOTIFY patternCustomNameChanged)

public:
    enum Pattern {
        ZeroFill = 0,
        RandomBytesPlusZeroes = 1,
        AlternateBitPlusZeroes = 2,
        DoubleAlternateBitPlusRandomBytes = 3,
        Customized = 4,
    };
    Q_ENUM(Pattern)
    enum Mode { Standard = 0, Advanced = 1, Unknown = 2 };
    Q_ENUM(Mode)
    enum CustomFieldType { Hex = 0, Ascii = 1 };
    Q_ENUM(CustomFieldType)

    // Over the process's database and devices, reached when first needed.
    explicit EraseModel(QObject *parent = nullptr);
    EraseModel(ZelPersistent &persistent, const StorageDevices &devices, QObject *parent = nullptr);

    Pattern pattern() const { return m_pattern; }
    void setPattern(Pattern pattern);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString customPassPattern() const { return m_customPassPattern; }
    Q_INVOKABLE void setCustomPassPattern(const QString &pattern);
    QQmlListProperty<EraseCustomPass> customPassList();
    const QList<EraseCustomPass *> &customPasses() const { return m_customPasses; }
    quint64 estimationTime() const { return m_estimationTime; }
    void setEstimationTime(quint64 estimationTime);
    quint8 currentPass() const { return m_currentPass; }
    quint8 totalPasses() const { return m_totalPasses; }
    QString currentMethod() const { return m_currentMethod; }
    QString statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &message);
    CustomFieldType currentCustomFieldType() const { return m_customFieldType; }
    Q_INVOKABLE void setCustomFieldFilter(CustomFieldType type);
    int currentItem() const { return m_currentItem; }
    // Moves the running file erase to item `item` (counting from 1).
    void setCurrentItem(int item);
    float pendingProgress() const { return m_pendingProgress; }
    // Only values above 0 and at most 1 are taken.
    void setPendingProgress(float progress);
    QDateTime pendingDate() const { return m_pendingDate; }
    void setPendingDate(const QDateTime &date);
    EraseCustomPass::CustomType customPassType() const { return m_customPassType; }
    void setCustomPassType(EraseCustomPass::CustomType type);
    QString patternCustomDescription() const;
    QString patternCustomName() const;

    Q_INVOKABLE QString patternName(Pattern pattern) const;
    Q_INVOKABLE QString patternDescription(Pattern pattern) const;
    Q_INVOKABLE void addCustomPass(int type);
    Q_INVOKABLE void removeCustomPass(int index);
    Q_INVOKABLE void verifyCustomPass(int index, bool verify);
    Q_INVOKABLE void setFileList(const QStringList &files);
    QStringList fileList() const { return m_files; }
    Q_INVOKABLE void setFilesTotalSize(qulonglong size) { m_filesTotalSize = size; }
    Q_INVOKABLE qulonglong filesTotalSize() const { return m_filesTotalSize; }
    Q_INVOKABLE int totalItems() const { return int(m_files.size()); }
    Q_INVOKABLE QString currentEraseInfo() const;
    // Stores the custom method: its passes, pattern text and field type.
    Q_INVOKABLE void saveCustomPattern();
    // Replaces the custom method with the stored one; keeps it when the
    // database cannot be read.
    Q_INVOKABLE void discardCustomPattern();
    // "erase process" or "erase processes" when erases of `mode` are saved for
    // the disks present; empty when there is none.
    Q_INVOKABLE QString pendingTasksMsg(Mode mode) const;
    // "N pending"; empty when there is none.
    Q_INVOKABLE QString pendingTasksExtraMsg(Mode mode) const;
    Q_INVOKABLE bool isAdvancedMode() const { return m_mode == Advanced; }
    Q_INVOKABLE bool isCrashed() const { return m_crashed; }
    void setCrashed(bool crashed) { m_crashed = crashed; }

    // The running erase reached pass `pass` (counting from 1) of `total`.
    void setPassProgress(int pass, int total);
    // The passes the erase task writes for the chosen method.
    QList<ErasePass> passes() const;
    // Passes of the whole erase, a verifying custom pass counting twice.
    int estimatedPasses() const;

    float minimumProgress() const override { return 0.001f; }
    int estimatedTime() const override;
    int notRespondingTimeout() const override { return 120; }
    // Forgets the running or pending erase; the method and custom passes stay.
    Q_INVOKABLE void reset() override;

signals:
    void patternChanged();
    void modeChanged();
    void customPassPatternChanged();
    void customPassesChanged();
    void estimationTimeChanged();
    void currentPassChanged();
    void totalPassesChanged();
    void currentMethodChanged();
    void statusMessageChanged();
    void currentCustomFieldTypeChanged();
    void currentItemChanged();
    void pendingProgressChanged();
    void pendingDateChanged();
    void customPassTypeChanged();
    void patternCustomDescriptionChanged();
    void patternCustomNameChanged();

private:
    ZelPersistent &persistent() const;
    int pendingTasks(Mode mode) const;
    void emitCustomPassesChanged();
    QString passName(int pass) const;
    static QString customPassName(const EraseCustomPass &pass, const QString &pattern);

    Pattern m_pattern = ZeroFill;
    Mode m_mode = Standard;
    QString m_customPassPattern;
    QList<EraseCustomPass *> m_customPasses;
    quint64 m_estimationTime = 0;
    quint8 m_currentPass = 0;
    quint8 m_totalPasses = 0;
    QString m_currentMethod;
    QString m_statusMessage;
    CustomFieldType m_customFieldType = Hex;
    int m_currentItem = 0;
    float m_pendingProgress = 0.0f;
    QDateTime m_pendingDate;
    EraseCustomPass::CustomType m_customPassType = EraseCustomPass::Zero;
    QStringList m_files;
    qulonglong m_filesTotalSize = 0;
    bool m_crashed = false;
    // Null for the process's own.
    ZelPersistent *m_persistent = nullptr;
    const StorageDevices *m_devices = nullptr;
};
