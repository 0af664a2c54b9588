#include "zelcli.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tollan"));
    QCoreApplication::setApplicationName(QStringLiteral("Tollan Disk Studio"));
    return runCli(QCoreApplication::arguments().mid(1));
}
