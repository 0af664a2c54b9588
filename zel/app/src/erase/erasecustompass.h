// One pass of a custom erase method: what it writes and whether it reads back.
#pragma once

#include <QObject>

class EraseCustomPass : public QObject {
    Q_OBJECT
    Q_PROPERTY(CustomType type READ type CONSTANT)
    Q_PROPERTY(bool verify READ verify WRITE setVerify NOTIFY verifyChanged)

public:
    enum CustomType { Zero = 0, Random = 1, Custom = 2, One = 3 };
    Q_ENUM(CustomType)

    explicit EraseCustomPass(CustomType type, QObject *parent = nullptr)
        : QObject(parent)
        , m_type(type) {}

    CustomType type() const { return m_type; }
    bool verify() const { return m_verify; }
    void setVerify(bool verify) {
        if (verify == m_verify)
            return;
        m_verify = verify;
        emit verifyChanged();
    }
    // The erase task's fill type for this pass.
    int fillType() const;

signals:
    void verifyChanged();

private:
    const CustomType m_type;
    bool m_verify = false;
};
