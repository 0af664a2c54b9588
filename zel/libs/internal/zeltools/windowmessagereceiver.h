#pragma once

#include <zelwire/windowmessage.h>

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

// The receiving end of one window of the message layer: binds the window's
// title and hands on every record sent to it, on the thread that owns it.
class WindowMessageReceiver : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(WindowMessageReceiver)
public:
    explicit WindowMessageReceiver(QObject *parent = nullptr);

    // Binds the window `title`, dropping a previous binding. False when the
    // title is taken by another process.
    bool bind(const QString &title);

    // `title` made this process's own ("TDS" becomes "TDS:4711"): window
    // names are machine-wide, and two instances must not take each other's
    // messages.
    static QString instanceTitle(const QString &title);

signals:
    // One record: its type, the payload bytes in use and those bytes.
    void messageReceived(int type, int size, const QByteArray &payload);

private:
    void readPending();

    zelwire::WindowEndpoint m_endpoint;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
