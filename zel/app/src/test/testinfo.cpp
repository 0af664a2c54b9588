/*
 * Turns one S.M.A.R.T. attribute copy into the report's texts: state names, zero-padded numbers
 * and hexadecimal flags. It also gives a status, taken from the type and state or from the value
 * compared with the threshold.
 */
#include "testinfo.h"

TestInfo::TestInfo(const SmartAttribute &attribute, QObject *parent)
    : QObject(parent)
    , m_attribute(attribute) {}

QString TestInfo::stateFailed() const {
    switch (m_attribute.state) {
    case NonExisting:
        return tr("Non Existing");
    case NotValid:
        return tr("Not Valid");
    case NoThreshold:
        return tr("No Threshold");
    // The leading `::` is needed here because TestInfo::Status has its own Ok, which would
    // otherwise hide the state's Ok.
    case ::Ok:
        return tr("Ok");
    case FailedPast:
        return tr("Failed Past");
    case FailedNow:
        return tr("Failed Now");
    }
    // A state outside the listed cases gives an empty text.
    return QString();
}

QString TestInfo::updated() const {
    return m_attribute.updated == 0 ? tr("Offline") : tr("Always");
}

QString TestInfo::flags() const {
    return QStringLiteral("0x%1").arg(m_attribute.flags, 4, 16, QLatin1Char('0'));
}

QString TestInfo::type() const {
    return m_attribute.type == 0 ? tr("Pre Fail") : tr("Old Age");
}

TestInfo::Status TestInfo::status() const {
    // A pre-fail attribute is judged only by its recorded failure state. An old-age attribute is
    // judged by reading back its padded value and threshold texts.
    if (m_attribute.type == 0)
        return m_attribute.state == ::FailedPast || m_attribute.state == ::FailedNow ? PreFail : Ok;
    return lifeSpanStatus(value(), threshold());
}

TestInfo::Status TestInfo::lifeSpanStatus(const QString &value, const QString &threshold) {
    const int limit = threshold.toInt();
    // For example, value "005" with threshold "010" gives Fail, and value "100" with threshold
    // "010" gives Ok. A threshold of "000" always gives Ok.
    return limit > 0 && value.toInt() <= limit ? Fail : Ok;
}

QString TestInfo::threeDigits(int number) {
    return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}
