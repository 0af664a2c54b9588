#include "zelcli.h"

#include <QCoreApplication>
#include <QLoggingCategory>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tollan"));
    QCoreApplication::setApplicationName(QStringLiteral("Tollan Disk Studio"));
    // Standard error carries progress and errors only; the library's debug
    // lines come back with QT_LOGGING_RULES="*.debug=true".
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    return runCli(QCoreApplication::arguments().mid(1));
}
