// The image providers of the interface: text files drawn as pages, and
// file-type icons from the theme or the built-in set.
#include "preview/iconprovider.h"
#include "preview/pixmapprovider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Counts pixels darker than mid-gray (qGray below 128) after converting to 32-bit RGB, as evidence
// that text was drawn.
int inkPixels(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(line[x]) < 128;
    }
    return ink;
}

} // namespace

class tst_ImageProviders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void textIsDrawnOnAPage_data();
    void textIsDrawnOnAPage();
    void iconsForEveryType_data();
    void iconsForEveryType();

private:
    // File URL of a name in the temporary directory, used as the provider's id.
    QString url(const QString &name) const {
        return QUrl::fromLocalFile(m_dir.filePath(name)).toString();
    }

    QTemporaryDir m_dir;
};

// One text file of 200 repeated lines and a FIFO, shared by every row.
void tst_ImageProviders::initTestCase() {
    QVERIFY(m_dir.isValid());
    QFile text(m_dir.filePath(QStringLiteral("notes 1.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("Shopping list\n").repeated(200));
    text.close();
    QCOMPARE(mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600),
             0);
}

void tst_ImageProviders::textIsDrawnOnAPage_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("drawn");
    const QString text = url(QStringLiteral("notes 1.txt"));
    // (-1,-1) must give the default 1080x1920; in the row below, a zero width takes the default
    // 1080 together with the requested height of 200.
    QTest::newRow("default size") << text << QSize(-1, -1) << QSize(1080, 1920) << true;
    QTest::newRow("requested size") << text << QSize(300, 200) << QSize(300, 200) << true;
    QTest::newRow("height only") << text << QSize(0, 200) << QSize(1080, 200) << true;
    // Rows that must give a null pixmap still report the requested size.
    QTest::newRow("missing file") << url(QStringLiteral("gone.txt")) << QSize(300, 200)
                                  << QSize(300, 200) << false;
    QTest::newRow("a pipe does not stall")
        << url(QStringLiteral("pipe")) << QSize(300, 200) << QSize(300, 200) << false;
    QTest::newRow("a folder") << QUrl::fromLocalFile(m_dir.path()).toString() << QSize(300, 200)
                              << QSize(300, 200) << false;
    // A bare name with no scheme.
    QTest::newRow("not a file URL") << "notes.txt" << QSize(300, 200) << QSize(300, 200) << false;
}

void tst_ImageProviders::textIsDrawnOnAPage() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, size);
    QFETCH(bool, drawn);
    PixmapProvider provider;
    QSize reported;
    QElapsedTimer clock;
    clock.start();
    const QPixmap page = provider.requestPixmap(id, &reported, requested);
    // Every request must return within 5 s; for the FIFO, this catches a read that waits for a
    // writer.
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(reported, size);
    QCOMPARE(page.isNull(), !drawn);
    if (drawn) {
        QCOMPARE(page.size(), size);
        QVERIFY(inkPixels(page) > 0);
        // A white bottom-right corner means the text lies on a white page.
        QVERIFY(page.toImage().pixelColor(size.width() - 1, size.height() - 1) == Qt::white);
    }
}

void tst_ImageProviders::iconsForEveryType_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("size");
    // A default or zero request must give 14x14; any other size is given back as asked.
    QTest::newRow("photo, default size") << "/Pictures/cat.jpg" << QSize(-1, -1) << QSize(14, 14);
    QTest::newRow("song, 32") << "/Music/song.mp3" << QSize(32, 32) << QSize(32, 32);
    QTest::newRow("document, zero size") << "report.pdf" << QSize(0, 0) << QSize(14, 14);
    QTest::newRow("unknown type") << "/data/blob.zzqx" << QSize(24, 24) << QSize(24, 24);
    // An empty path must still get an icon.
    QTest::newRow("no name") << "" << QSize(16, 16) << QSize(16, 16);
}

// With the installed theme and with none at all, every type gets an icon of
// the size asked for.
void tst_ImageProviders::iconsForEveryType() {
    QFETCH(QString, path);
    QFETCH(QSize, requested);
    QFETCH(QSize, size);
    IconProvider provider;
    const QStringList searchPaths = QIcon::themeSearchPaths();
    for (const bool withTheme : {true, false}) {
        // An empty search path takes the theme away, so the built-in set must serve every type;
        // the saved paths are put back after the loop.
        QIcon::setThemeSearchPaths(withTheme ? searchPaths : QStringList());
        QSize reported;
        const QPixmap icon = provider.requestPixmap(path, &reported, requested);
        QCOMPARE(reported, size);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), size);
        QVERIFY(!icon.toImage().isNull());
    }
    QIcon::setThemeSearchPaths(searchPaths);
}

QTEST_MAIN(tst_ImageProviders)
#include "tst_imageproviders.moc"
