/*
 * Bridges a zelwire window endpoint into Qt's event loop. bind claims the title and watches the
 * endpoint's descriptor for reads, and each time the descriptor is ready, readPending drains the
 * waiting records and emits each one as messageReceived.
 */
#include "windowmessagereceiver.h"

#include <QCoreApplication>

WindowMessageReceiver::WindowMessageReceiver(QObject *parent)
    : QObject(parent) {}

bool WindowMessageReceiver::bind(const QString &title) {
    // The old notifier is dropped before rebinding, so it never watches a descriptor the endpoint
    // may replace, and a failed bind leaves no notifier.
    m_notifier.reset();
    if (!m_endpoint.bind(title.toStdString()))
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_endpoint.fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &WindowMessageReceiver::readPending);
    return true;
}

QString WindowMessageReceiver::instanceTitle(const QString &title) {
    return title + QLatin1Char(':') + QString::number(QCoreApplication::applicationPid());
}

void WindowMessageReceiver::readPending() {
    // Reads until receive yields nothing, so every record that queued up before the notifier fired
    // is handed on in one pass.
    while (const auto message = m_endpoint.receive()) {
        // Only the first size bytes of the payload buffer are copied, matching the size passed
        // with the signal.
        const QByteArray payload(reinterpret_cast<const char *>(message->payload.data()),
                                 message->size);
        emit messageReceived(message->type, message->size, payload);
    }
}
