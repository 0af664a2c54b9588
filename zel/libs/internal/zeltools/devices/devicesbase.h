// The device enumerator's interface: the current disk records and a signal
// when they change.
#pragma once

#include "diskrecord.h"

#include <QList>
#include <QObject>

class DevicesBase : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(DevicesBase)

public:
    explicit DevicesBase(QObject *parent = nullptr)
        : QObject(parent) {}

    // Enumerates the devices again; `updated` follows when the records changed hands.
    virtual void refresh() = 0;
    QList<DiskRecord> devices() const { return m_records; }

signals:
    void updated();

protected:
    void setRecords(QList<DiskRecord> records) { m_records = std::move(records); }

private:
    QList<DiskRecord> m_records;
};
