#include "fileurl.h"

#include <QUrl>

namespace FileUrl {

QString toLocalPath(const QString &url) {
    if (!url.startsWith(QLatin1String("file://")))
        return {};
    return QUrl(url).toLocalFile();
}

} // namespace FileUrl
