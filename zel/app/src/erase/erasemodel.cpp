/*
 * Holds what the erase pages bind to: the chosen standard or custom method, the custom passes
 * being edited, the progress of a running erase, and pending tasks per disk. Standard methods come
 * from a fixed table indexed by Pattern, with fills from standardMethodFills. A custom method is a
 * list of EraseCustomPass children, built by addCustomPass, saved by saveCustomPattern and
 * reloaded by discardCustomPattern. passes() turns either kind into the list the erase task runs,
 * and setPassProgress maps the running pass back to a name for display.
 */
#include "erasemodel.h"

#include "devices/storagedevices.h"
#include "erase/erasepattern.h"

#include <array>
#include <limits>

namespace {

// Texts are only marked for extraction here; tr() translates them in the EraseModel context when
// read.
struct StandardMethod {
    const char *name;
    const char *description;
};

// Entry i describes the Pattern whose value is i, since standardMethod indexes by the enum's
// number.
const std::array<StandardMethod, 4> &standardMethods() {
    static const std::array<StandardMethod, 4> methods{{
        {QT_TRANSLATE_NOOP("EraseModel", "Zero fill (1 pass)"),
         QT_TRANSLATE_NOOP("EraseModel", "Fills the entire disk with zeros (less secure)")},
        {QT_TRANSLATE_NOOP("EraseModel", "Random bytes plus zeros (2 passes)"),
         QT_TRANSLATE_NOOP("EraseModel", "Overwrite the disk once with random bytes, then fill "
                                         "with zeros (slightly more secure)")},
        {QT_TRANSLATE_NOOP("EraseModel", "Alternate bit patterns plus zeros (3 passes)"),
         QT_TRANSLATE_NOOP("EraseModel", "Overwrite the disk three times with different bit "
                                         "patterns, then fill with zeros (secure)")},
        {QT_TRANSLATE_NOOP("EraseModel",
                           "Double alternate bit patterns plus random bytes (6 passes)"),
         QT_TRANSLATE_NOOP("EraseModel", "Overwrite the disk six times with different bit "
                                         "patterns (very secure)")},
    }};
    return methods;
}

const StandardMethod *standardMethod(EraseModel::Pattern pattern) {
    const int index = int(pattern);
    // Null for any value outside the four entries; callers read null as the custom method.
    return index >= 0 && index < int(standardMethods().size()) ? &standardMethods()[index]
                                                               : nullptr;
}

QString plural(int count, const char *suffix) {
    // The suffix is added for 2 or more; e.g. 1 gives "item", 3 gives "items", and 0 also stays
    // singular.
    return count >= 2 ? QString::fromLatin1(suffix) : QString();
}

} // namespace

EraseModel::EraseModel(QObject *parent)
    : TaskModel2(EraseTask, parent) {}

// Injected persistence and devices; the QML constructor leaves both null, so the process-wide
// instances are used.
EraseModel::EraseModel(ZelPersistent &persistent, const StorageDevices &devices, QObject *parent)
    : TaskModel2(EraseTask, parent)
    , m_persistent(&persistent)
    , m_devices(&devices) {}

ZelPersistent &EraseModel::persistent() const {
    return m_persistent ? *m_persistent : ZelPersistent::instance();
}

void EraseModel::setPattern(Pattern pattern) {
    if (pattern == m_pattern)
        return;
    m_pattern = pattern;
    emit patternChanged();
}

void EraseModel::setMode(Mode mode) {
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void EraseModel::setCustomPassPattern(const QString &pattern) {
    // No change check: a reloaded pattern always refreshes the pass names that show it.
    m_customPassPattern = pattern;
    emit customPassPatternChanged();
    emit customPassesChanged();
}

QQmlListProperty<EraseCustomPass> EraseModel::customPassList() {
    return QQmlListProperty<EraseCustomPass>(this, &m_customPasses);
}

void EraseModel::setEstimationTime(quint64 estimationTime) {
    if (estimationTime == m_estimationTime)
        return;
    m_estimationTime = estimationTime;
    emit estimationTimeChanged();
}

void EraseModel::setStatusMessage(const QString &message) {
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

void EraseModel::setCustomFieldFilter(CustomFieldType type) {
    if (type == m_customFieldType)
        return;
    m_customFieldType = type;
    emit currentCustomFieldTypeChanged();
}

void EraseModel::setCurrentItem(int item) {
    if (item != m_currentItem) {
        m_currentItem = item;
        emit currentItemChanged();
    }
    // Only advanced mode sets the status line; e.g. item 2 of 5 gives "Erasing 2/5 items".
    if (m_mode == Advanced)
        setStatusMessage(
            tr("Erasing %1/%2 item%3").arg(item).arg(totalItems()).arg(plural(totalItems(), "s")));
}

void EraseModel::setPendingProgress(float progress) {
    // Only values in (0, 1] are taken: 0, negatives, NaN and anything above 1 are dropped, so
    // reset writes 0 directly.
    if (!(progress > 0.0f && progress <= 1.0f) || progress == m_pendingProgress)
        return;
    m_pendingProgress = progress;
    emit pendingProgressChanged();
}

void EraseModel::setPendingDate(const QDateTime &date) {
    if (date == m_pendingDate)
        return;
    m_pendingDate = date;
    emit pendingDateChanged();
}

void EraseModel::setCustomPassType(EraseCustomPass::CustomType type) {
    if (type == m_customPassType)
        return;
    m_customPassType = type;
    emit customPassTypeChanged();
}

QString EraseModel::patternCustomDescription() const {
    const int count = int(m_customPasses.size());
    if (count == 0)
        return tr("Choose the number of passes, pattern and sequence");
    return tr("Overwrite the disk %1 time%2 in personalized sequence")
        .arg(count)
        .arg(plural(count, "s"));
}

QString EraseModel::patternCustomName() const {
    // "Customize" becomes "Customized" once at least one pass exists.
    return tr("Customize%1 erase method")
        .arg(m_customPasses.isEmpty() ? QString() : QStringLiteral("d"));
}

QString EraseModel::patternName(Pattern pattern) const {
    const StandardMethod *method = standardMethod(pattern);
    // Empty for a custom method, whose texts come from patternCustomName and
    // patternCustomDescription.
    return method ? tr(method->name) : QString();
}

QString EraseModel::patternDescription(Pattern pattern) const {
    const StandardMethod *method = standardMethod(pattern);
    return method ? tr(method->description) : QString();
}

void EraseModel::addCustomPass(int type) {
    // Passes are children of the model, so they are deleted with it.
    m_customPasses.append(new EraseCustomPass(EraseCustomPass::CustomType(type), this));
    emitCustomPassesChanged();
}

void EraseModel::removeCustomPass(int index) {
    if (index < 0 || index >= m_customPasses.size())
        return;
    // deleteLater, because a delegate may still hold the removed pass.
    m_customPasses.takeAt(index)->deleteLater();
    emitCustomPassesChanged();
}

void EraseModel::emitCustomPassesChanged() {
    emit customPassesChanged();
    emit patternCustomNameChanged();
    emit patternCustomDescriptionChanged();
}

void EraseModel::verifyCustomPass(int index, bool verify) {
    if (index < 0 || index >= m_customPasses.size())
        return;
    m_customPasses[index]->setVerify(verify);
    // The pass emits its own verifyChanged; this signal refreshes views of the whole list.
    emit customPassesChanged();
}

void EraseModel::setFileList(const QStringList &files) {
    m_files = files;
}

QString EraseModel::currentEraseInfo() const {
    if (m_mode != Advanced)
        return QString();
    return tr("%1 item%2 on ").arg(totalItems()).arg(plural(totalItems(), "s"));
}

void EraseModel::saveCustomPattern() {
    // Stores each pass's type and verify flag in order, together with the pattern text and its
    // field type.
    CustomErase method;
    method.pattern = m_customPassPattern;
    method.patternType = m_customFieldType;
    for (const EraseCustomPass *pass : std::as_const(m_customPasses))
        method.passes.append({pass->type(), pass->verify()});
    persistent().saveCustomErase(method);
    emit patternCustomNameChanged();
    emit patternCustomDescriptionChanged();
}

void EraseModel::discardCustomPattern() {
    // With nothing saved, the current edits are kept as they are.
    const std::optional<CustomErase> stored = persistent().getCustomErase();
    if (!stored)
        return;
    for (EraseCustomPass *pass : std::as_const(m_customPasses))
        pass->deleteLater();
    m_customPasses.clear();
    for (const CustomErase::Pass &pass : stored->passes) {
        auto *custom = new EraseCustomPass(EraseCustomPass::CustomType(pass.type), this);
        custom->setVerify(pass.verify);
        m_customPasses.append(custom);
    }
    // Any stored field type other than Ascii is read as Hex.
    setCustomFieldFilter(stored->patternType == Ascii ? Ascii : Hex);
    setCustomPassPattern(stored->pattern);
    emitCustomPassesChanged();
}

int EraseModel::pendingTasks(Mode mode) const {
    const StorageDevices &devices = m_devices ? *m_devices : StorageDevices::instance();
    int count = 0;
    for (const DiskRecord &disk : devices.records()) {
        // Only valid disks count, each asking persistence for its saved tasks of that mode.
        if (disk.valid)
            count += persistent().pendingTasks(disk, mode);
    }
    return count;
}

QString EraseModel::pendingTasksMsg(Mode mode) const {
    const int count = pendingTasks(mode);
    // E.g. 1 gives "erase process", 2 gives "erase processes", 0 an empty text.
    return count < 1 ? QString() : tr("erase process%1").arg(plural(count, "es"));
}

QString EraseModel::pendingTasksExtraMsg(Mode mode) const {
    const int count = pendingTasks(mode);
    return count < 1 ? QString() : tr("%1 pending").arg(count);
}

void EraseModel::setPassProgress(int pass, int total) {
    // Counts are kept in 8 bits, so values are taken modulo 256; a repeated call emits nothing.
    if (quint8(total) != m_totalPasses) {
        m_totalPasses = quint8(total);
        emit totalPassesChanged();
    }
    if (quint8(pass) != m_currentPass) {
        m_currentPass = quint8(pass);
        emit currentPassChanged();
    }
    // Pass numbers are 1-based; the custom type changes only for a pass within the list.
    if (m_pattern == Customized && pass >= 1 && pass <= m_customPasses.size())
        setCustomPassType(m_customPasses[pass - 1]->type());
    const QString method = passName(pass);
    if (method != m_currentMethod) {
        m_currentMethod = method;
        emit currentMethodChanged();
    }
    setStatusMessage(tr("Pass %1/%2: ").arg(pass).arg(total));
}

QString EraseModel::passName(int pass) const {
    const QString zeros = tr("zeros");
    const QString random = tr("random bytes");
    // Odd passes use pattern 1, even ones pattern 2.
    const QString alternate = pass % 2 == 1 ? tr("alternate pattern 1") : tr("alternate pattern 2");
    switch (m_pattern) {
    case ZeroFill:
        return zeros;
    case RandomBytesPlusZeroes:
        return pass == 1 ? random : zeros;
    case AlternateBitPlusZeroes:
        // 3-pass method: passes 1 and 2 alternate, and pass 3 writes zeros since 3 % 3 == 0.
        return pass % 3 == 0 ? zeros : alternate;
    case DoubleAlternateBitPlusRandomBytes:
        // 6-pass method: passes 1-5 alternate, and pass 6 writes random bytes.
        return pass % 6 == 0 ? random : alternate;
    case Customized:
        break;
    }
    // Reached for Customized or any value outside the enum; a pass number outside the list has no
    // name.
    if (pass < 1 || pass > m_customPasses.size())
        return QString();
    return customPassName(*m_customPasses[pass - 1], m_customPassPattern);
}

QString EraseModel::customPassName(const EraseCustomPass &pass, const QString &pattern) {
    switch (pass.type()) {
    case EraseCustomPass::Random:
        return tr("random bytes");
    case EraseCustomPass::Custom:
        return pattern;
    case EraseCustomPass::One:
        return tr("ones");
    case EraseCustomPass::Zero:
        break;
    }
    return tr("zeros");
}

QList<ErasePass> EraseModel::passes() const {
    QList<ErasePass> list;
    // Standard passes never verify; custom passes carry their own flag.
    if (standardMethod(m_pattern)) {
        for (int fill : standardMethodFills(m_pattern))
            list.append({fill, false});
        return list;
    }
    for (const EraseCustomPass *pass : m_customPasses)
        list.append({pass->fillType(), pass->verify()});
    return list;
}

int EraseModel::estimatedPasses() const {
    if (standardMethod(m_pattern))
        return int(standardMethodFills(m_pattern).size());
    int count = 0;
    for (const EraseCustomPass *pass : m_customPasses)
        count += pass->verify() ? 2 : 1;
    return count;
}

int EraseModel::estimatedTime() const {
    // Multiplied in 64 bits and clamped to int's maximum; e.g. 30 with 3 passes gives 90000.
    return int(qMin<quint64>(quint64(m_estimationTime) * 1000 * quint64(estimatedPasses()),
                             quint64(std::numeric_limits<int>::max())));
}

void EraseModel::reset() {
    // Fields are cleared directly and every signal is emitted, so bindings refresh even if values
    // were already zero.
    m_totalPasses = 0;
    m_currentPass = 0;
    m_currentMethod.clear();
    m_currentItem = 0;
    m_pendingProgress = 0.0f;
    m_pendingDate = QDateTime();
    m_crashed = false;
    emit totalPassesChanged();
    emit currentPassChanged();
    emit currentMethodChanged();
    emit currentItemChanged();
    emit pendingProgressChanged();
    emit pendingDateChanged();
    setStatusMessage(QString());
}
