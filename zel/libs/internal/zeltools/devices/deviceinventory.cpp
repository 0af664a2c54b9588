/*
 * Builds the facts of an image file from the file alone: its absolute path as ID, its name as
 * caption, its size, and fixed interface, status and media texts.
 */
#include "deviceinventory.h"

#include <QFileInfo>

DiskFacts DeviceInventory::imageFacts(const QString &path) {
    const QFileInfo file(path);
    DiskFacts facts;
    facts.deviceID = file.absoluteFilePath();
    facts.caption = file.fileName();
    facts.interfaceType = QStringLiteral("IMAGE");
    facts.status = QStringLiteral("OK");
    facts.mediaType = QStringLiteral("Fixed hard disk media");
    facts.size = file.size();
    return facts;
}
