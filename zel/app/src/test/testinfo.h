// One line of the test report: an attribute as printable texts.
#pragma once

#include "devices/smartinfo.h"

#include <QObject>
#include <QString>

// Holds its own copy of the attribute, which is never changed after construction. That is why
// every property can be CONSTANT and each getter returns the same text every time.
class TestInfo : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(TestInfo)
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString stateFailed READ stateFailed CONSTANT)
    Q_PROPERTY(QString updated READ updated CONSTANT)
    Q_PROPERTY(QString value READ value CONSTANT)
    Q_PROPERTY(QString worst READ worst CONSTANT)
    Q_PROPERTY(QString threshold READ threshold CONSTANT)
    Q_PROPERTY(QString flags READ flags CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString rawValue READ rawValue CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(Status status READ status CONSTANT)

public:
    // Fail means an old-age value at or below a nonzero threshold; the report counts these as
    // life-span failures. PreFail means a pre-fail attribute whose state is FailedPast or
    // FailedNow.
    enum Status { Ok = 0, Fail = 1, PreFail = 2 };
    Q_ENUM(Status)

    explicit TestInfo(const SmartAttribute &attribute, QObject *parent = nullptr);

    int id() const { return m_attribute.id; }
    QString stateFailed() const;
    QString updated() const;
    // Value, worst and threshold are padded to three digits, so 7 becomes "007". status() parses
    // these texts back into numbers.
    QString value() const { return threeDigits(m_attribute.value); }
    QString worst() const { return threeDigits(m_attribute.worst); }
    QString threshold() const { return threeDigits(m_attribute.threshold); }
    QString flags() const;
    QString type() const;
    QString rawValue() const { return m_attribute.rawValue; }
    QString name() const { return m_attribute.name; }
    Status status() const;

    // An old-age attribute fails (a life-span failure) when it has a
    // threshold and its value has reached it.
    static Status lifeSpanStatus(const QString &value, const QString &threshold);

private:
    // The width pads but never cuts, so 1234 stays "1234".
    static QString threeDigits(int number);

    SmartAttribute m_attribute;
};
