// zel-cli as a user runs it: arguments, exit codes, a scan to CSV and a
// recovery of real pictures from an image file.
#include "requiretool.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// `code` stays -1 when the process timed out or did not exit normally.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the binary whose path is built in as `ZEL_CLI` and waits up to 240 s. On timeout the Run
// returns with code -1 and no output.
Run zelCli(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral(ZEL_CLI), arguments);
    Run run;
    if (!process.waitForFinished(240000))
        return run;
    // A crash maps to -1, so no expected exit code can match it.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Attaches `image` to a free loop device; its node, empty when none could be had.
QString attachLoop(const QString &image) {
    QProcess losetup;
    // `-f --show` takes the first free loop device and prints its node on standard output.
    losetup.start(QStringLiteral("losetup"), {"-f", "--show", image});
    if (!losetup.waitForFinished() || losetup.exitCode() != 0)
        return {};
    // Trimmed to drop the newline after the node.
    return QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
}

void detachLoop(const QString &node) {
    // Blocks until losetup ends; its exit code is ignored.
    QProcess::execute(QStringLiteral("losetup"), {"-d", node});
}

// Each pixel depends only on its x and y, so the picture is not uniform and two calls with the
// same size give the same image.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Every file the tests make lives in `m_dir`, which is removed when the test object goes away.
class tst_ZelCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The image file shared by the scan, recover and bad-argument tests.
    QString m_image;
    // The PNG bytes written into the image; recovered files are compared against them byte for
    // byte.
    QByteArray m_first, m_second;

private slots:
    void initTestCase() {
        // The settings of a first start: the known-type filter is on.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
        // An image of 8 MiB of zeros holding two pictures.
        m_image = m_dir.filePath(QStringLiteral("card.img"));
        QFile image(m_image);
        QVERIFY(image.open(QIODevice::WriteOnly));
        // Growing the file fills it with zeros; the two pictures are then written into it.
        QVERIFY(image.resize(8 * 1024 * 1024));
        m_first = png(120, 80);
        m_second = png(64, 300);
        // The first picture starts at offset 4096, which is the location the CSV test expects in
        // its row. The second starts at 3 MiB.
        image.seek(4096);
        image.write(m_first);
        image.seek(3 * 1024 * 1024);
        image.write(m_second);
    }

    // Asked-for usage and version go to stdout with exit code 0; usage after
    // bad arguments goes to stderr with exit code 2.
    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // `out` must be a prefix of standard output and `err` a substring of standard error; an
        // empty value means that stream must be empty.
        QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("usage: zel-cli")
                                << QByteArray();
        QTest::newRow("-h") << QStringList{"-h"} << 0 << QByteArray("usage: zel-cli")
                            << QByteArray();
        QTest::newRow("help after a command")
            << QStringList{"scan", "--help"} << 0 << QByteArray("usage: zel-cli") << QByteArray();
        QTest::newRow("erase --help") << QStringList{"erase", "--help"} << 0
                                      << QByteArray("usage: zel-cli erase") << QByteArray();
        QTest::newRow("--version") << QStringList{"--version"} << 0
                                   << QByteArray("zel-cli " ZEL_VERSION "\n") << QByteArray();
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << 2 << QByteArray() << QByteArray("usage: zel-cli");
        // `--all-types` is not accepted with smart, which makes it a usage error with exit code 2.
        QTest::newRow("all types with smart") << QStringList{"smart", "/dev/sda", "--all-types"}
                                              << 2 << QByteArray() << QByteArray("usage: zel-cli");
    }
    void helpAndVersion() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Run run = zelCli(arguments);
        QCOMPARE(run.code, code);
        // Each stream is passed as the failure message, so a mismatch shows what zel-cli actually
        // printed.
        QVERIFY2(out.isEmpty() ? run.out.isEmpty() : run.out.startsWith(out), run.out.constData());
        QVERIFY2(err.isEmpty() ? run.err.isEmpty() : run.err.contains(err), run.err.constData());
    }

    // Each error is one line that names what was wrong with the arguments.
    void badArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("named");
        // Argument errors exit with 2. A device that cannot be opened exits with 3, as the
        // missing-device rows show.
        QTest::newRow("nothing") << QStringList{} << 2 << QByteArray("no command");
        QTest::newRow("unknown command") << QStringList{"carve"} << 2 << QByteArray("carve");
        QTest::newRow("scan without device") << QStringList{"scan"} << 2 << QByteArray("DEVICE");
        QTest::newRow("two devices") << QStringList{"scan", "x.img", "y.img"} << 2
                                     << QByteArray("unexpected argument y.img");
        QTest::newRow("unknown mode") << QStringList{"scan", "x.img", "--mode", "deep"} << 2
                                      << QByteArray("--mode: unknown mode deep");
        QTest::newRow("mode without value")
            << QStringList{"scan", "x.img", "--mode"} << 2 << QByteArray("mode");
        QTest::newRow("recover without target")
            << QStringList{"recover", "x.img"} << 2 << QByteArray("--to");
        QTest::newRow("target with scan")
            << QStringList{"scan", "x.img", "--to", "/tmp"} << 2 << QByteArray("--to");
        QTest::newRow("missing device")
            << QStringList{"scan", "/nonexistent/x.img"} << 3 << QByteArray("/nonexistent/x.img");
        QTest::newRow("erase without device") << QStringList{"erase"} << 2 << QByteArray("DEVICE");
        QTest::newRow("erase two devices") << QStringList{"erase", "x.img", "y.img"} << 2
                                           << QByteArray("unexpected argument y.img");
        QTest::newRow("unknown erase method")
            << QStringList{"erase", "x.img", "--method", "gutmann"} << 2
            << QByteArray("--method: unknown method gutmann");
        QTest::newRow("custom without pattern")
            << QStringList{"erase", "x.img", "--method", "custom"} << 2 << QByteArray("--pattern");
        QTest::newRow("pattern without custom")
            << QStringList{"erase", "x.img", "--pattern", "abc"} << 2 << QByteArray("--pattern");
        QTest::newRow("erase missing device")
            << QStringList{"erase", "/nonexistent/x.img"} << 3 << QByteArray("/nonexistent/x.img");
        QTest::newRow("smart without device") << QStringList{"smart"} << 2 << QByteArray("DEVICE");
        QTest::newRow("unknown self-test") << QStringList{"smart", "/dev/sda", "--test", "quick"}
                                           << 2 << QByteArray("--test: unknown self-test quick");
        QTest::newRow("json with scan")
            << QStringList{"scan", "x.img", "--json"} << 2 << QByteArray("--json");
        QTest::newRow("smart on no disk")
            << QStringList{"smart", "/nonexistent/disk"} << 3 << QByteArray("/nonexistent/disk");
        // The card image holds raw zeros and pictures with no file system, so fast mode fails with
        // exit 3 and the message names `--mode`.
        QTest::newRow("fast scan of no known file system")
            << QStringList{"scan", m_image, "--mode", "fast"} << 3 << QByteArray("--mode");
    }
    void badArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QByteArray, named);
        const Run run = zelCli(arguments);
        QCOMPARE(run.code, code);
        QVERIFY(run.err.startsWith("zel-cli: "));
        // Only the first line of standard error is searched for the named part.
        const QByteArray line = run.err.left(run.err.indexOf('\n'));
        QVERIFY2(line.contains(named), run.err.constData());
    }

    // Progress on standard error that is no terminal: plain lines, one per
    // whole percentage, ending at 100 %, without carriage returns or escapes.
    void plainProgressLines() {
        // QProcess gives zel-cli a pipe, not a terminal, so the progress must come out as plain
        // lines.
        const Run run = zelCli({"scan", m_image});
        QCOMPARE(run.code, 0);
        QVERIFY2(!run.err.contains('\r') && !run.err.contains('\033'), run.err.constData());
        // Trimming drops the final newline, so the split leaves no empty last line to fail the
        // prefix check.
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        QVERIFY2(lines.last().startsWith("scanning: 100.0 %"), run.err.constData());
        for (const QByteArray &line : lines)
            QVERIFY2(line.startsWith("scanning: "), run.err.constData());
    }

    void eraseWritesPattern() {
        const QString image = m_dir.filePath(QStringLiteral("erase.img"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Filled with 'x' so that any byte the erase misses still shows up.
        QVERIFY(file.write(QByteArray(1024 * 1024, 'x')) == 1024 * 1024);
        file.close();
        // The colon and space in the hex pattern separate the three bytes AB, CD and EF. The
        // pattern repeats through the file, and a count of zero 'x' bytes shows the whole file was
        // overwritten.
        const Run run = zelCli({"erase", image, "--method", "custom", "--hex-pattern", "AB:CD EF"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains("erased"), run.out.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(content.left(6), QByteArray("\xAB\xCD\xEF\xAB\xCD\xEF"));
        QCOMPARE(content.count('x'), 0);

        const QString folder = m_dir.filePath(QStringLiteral("secrets"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        QFile secret(folder + QStringLiteral("/inner/a.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly) && secret.write("secret") == 6);
        secret.close();
        // With `--files`, each file is reported as "name<TAB>erased", and the folder itself is
        // removed, including the nested one.
        const Run files = zelCli({"erase", "--files", folder});
        QCOMPARE(files.code, 0);
        QVERIFY2(files.out.contains("a.txt\terased\n"), files.out.constData());
        QVERIFY(!QFileInfo::exists(folder));
    }

    // A partition named through a link is that partition, not a whole disk:
    // a mounted one is refused as busy, an idle one is erased and formatted,
    // and the other volumes of its disk stay mounted.
    void eraseMatchesDeviceNotSpelling() {
        if (geteuid() != 0)
            QSKIP("needs root for a loop device and a mount");
        const QString image = m_dir.filePath(QStringLiteral("parted.img"));
        QFile file(image);
        // A 48 MiB file; the partitions below take 1 + 16 + 24 = 41 MiB of it.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(48 * 1024 * 1024));
        file.close();
        QProcess sfdisk;
        sfdisk.start(QStringLiteral("sfdisk"), {"-q", image});
        // sfdisk script: a GPT label, a 16 MiB partition starting at 1 MiB, and a 24 MiB partition
        // right after it.
        sfdisk.write("label: gpt\n1MiB,16MiB\n,24MiB\n");
        sfdisk.closeWriteChannel();
        QVERIFY(sfdisk.waitForFinished() && sfdisk.exitCode() == 0);
        QProcess losetup;
        // `-P` makes the kernel scan the partition table, so the p1 and p2 nodes appear.
        losetup.start(QStringLiteral("losetup"), {"-P", "-f", "--show", image});
        QVERIFY(losetup.waitForFinished());
        const QString loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        QVERIFY(loop.startsWith(QLatin1String("/dev/loop")));
        // The guard detaches on every way out of the function, including a failed check.
        auto detach = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("losetup"), {"-d", loop});
        });
        const QString first = loop + QStringLiteral("p1");
        const QString second = loop + QStringLiteral("p2");
        // A kernel that reads no partition tables is told them.
        QTest::qWait(200);
        if (!QFile::exists(second))
            QCOMPARE(QProcess::execute(QStringLiteral("partx"), {"-a", loop}), 0);
        // Polls until the partition node exists, since the kernel may create it with a delay.
        QTRY_VERIFY(QFile::exists(second));
        QCOMPARE(QProcess::execute(QStringLiteral("mkfs.vfat"), {"-n", "ONE", first}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mkfs.ext4"), {"-q", "-F", "-L", "TWO", second}),
                 0);
        const QString mountPoint = m_dir.filePath(QStringLiteral("second"));
        QDir().mkpath(mountPoint);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {second, mountPoint}), 0);
        // Declared after the detach guard, so it runs first: the volume is unmounted before its
        // loop device goes.
        auto unmount =
            qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });
        QFile kept(mountPoint + QStringLiteral("/kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
        kept.close();
        const QString firstLink = m_dir.filePath(QStringLiteral("first-link"));
        // "by-id" is created after this path is built and before zel-cli runs. The path then
        // resolves through "by-id/.." to the second link, so zel-cli sees a spelling that differs
        // from the link's own path and must match the device, not the text.
        const QString secondLink = m_dir.filePath(QStringLiteral("by-id/../second-link"));
        QVERIFY(QFile::link(first, firstLink));
        QVERIFY(QFile::link(second, m_dir.filePath(QStringLiteral("second-link"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("by-id")));
        // Checks that the mount point still appears as a space-delimited field of mountinfo and
        // that the file written on it still reads back.
        const auto stillMounted = [&] {
            QFile mounts(QStringLiteral("/proc/self/mountinfo"));
            QFile keptAgain(kept.fileName());
            return mounts.open(QIODevice::ReadOnly) &&
                   mounts.readAll().contains(' ' + QFile::encodeName(mountPoint) + ' ') &&
                   keptAgain.open(QIODevice::ReadOnly) && keptAgain.readAll() == "kept";
        };
        // `blkid -p` probes the device itself instead of its cache, so it sees the label the erase
        // has just written.
        const auto blkid = [](const QString &node) {
            QProcess process;
            process.start(QStringLiteral("blkid"), {"-p", "-o", "export", node});
            process.waitForFinished();
            return process.readAllStandardOutput();
        };

        // The mounted partition is refused as busy with exit code 3, and the mount survives.
        const Run busy = zelCli({"erase", secondLink});
        QCOMPARE(busy.code, 3);
        QVERIFY2(busy.err.contains("busy"), busy.err.constData());
        QVERIFY(stillMounted());

        // The label is rejected as a usage error (exit 2) before anything is written, since the
        // partition keeps its old label "ONE".
        const Run tooLong = zelCli({"erase", firstLink, "--label", "WAYTOOLONGLABEL"});
        QCOMPARE(tooLong.code, 2);
        QVERIFY2(tooLong.err.contains("label"), tooLong.err.constData());
        QVERIFY(blkid(first).contains("LABEL=ONE"));

        // The idle partition is erased and formatted again as vfat with the new label, while the
        // mounted partition of the same disk stays mounted.
        const Run erased = zelCli({"erase", firstLink, "--label", "ERASED"});
        QCOMPARE(erased.code, 0);
        const QByteArray formatted = blkid(first);
        QVERIFY2(formatted.contains("LABEL=ERASED") && formatted.contains("TYPE=vfat"),
                 formatted.constData());
        QVERIFY(stillMounted());
    }

    void scanWritesCsv() {
        const QString csv = m_dir.filePath(QStringLiteral("found.csv"));
        const Run run = zelCli({"scan", m_image, "--csv", csv});
        QCOMPARE(run.code, 0);
        // The summary line counts both pictures from the zeroed image.
        QVERIFY(run.out.contains("2 files found"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("path,size,deleted,integrity,created,modified,accessed,"
                                            "location,extent"));
        // The first row follows the header columns; the picture's byte count is its size and 4096
        // is where it was written.
        QCOMPARE(lines.value(1),
                 "FilePNG-0000.png," + QByteArray::number(m_first.size()) + ",1,10,,,,4096,0");
        // Only the second row's name is checked, since its other values are not pinned here.
        QVERIFY(lines.value(2).startsWith("FilePNG-0001.png,"));
    }

    // A saved scan of zel lives in the data folder's Logs/ (here, beside
    // zel-cli): a scan by zel-cli must neither remove nor overwrite it.
    void scanLeavesZelsSavedScanAlone() {
        // The folder is found next to the zel-cli binary itself.
        const QDir logs(QFileInfo(QStringLiteral(ZEL_CLI)).absolutePath() +
                        QStringLiteral("/Logs"));
        QVERIFY(logs.mkpath(QStringLiteral(".")));
        const QStringList names{QStringLiteral("qzr.stt"), QStringLiteral("qzr.dat")};
        // The guard removes both files even when a check below fails.
        const auto cleanup = qScopeGuard([&] {
            for (const QString &name : names)
                QFile::remove(logs.filePath(name));
        });
        for (const QString &name : names) {
            QFile file(logs.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file gets its own content, so the check after the scan tells whether either one
            // was overwritten.
            file.write("zel's own " + name.toUtf8());
        }
        const Run run = zelCli({"scan", m_image});
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.contains("2 files found"));
        for (const QString &name : names) {
            QFile file(logs.filePath(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(file.readAll(), "zel's own " + name.toUtf8());
        }
    }

    void recoverCopiesTheBytes() {
        const QString target = m_dir.filePath(QStringLiteral("recovered"));
        // The match keeps only the second picture, so exactly one PNG may turn up in the target.
        const Run run = zelCli({"recover", m_image, "--to", target, "--match", "*0001.png"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains("1 of 1 selected files recovered"), run.out.constData());
        QDirIterator files(target, {QStringLiteral("*.png")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(files.hasNext());
        QFile recovered(files.next());
        QVERIFY(recovered.open(QIODevice::ReadOnly));
        // Byte-for-byte equality shows the recovery copied the whole picture and no more.
        QCOMPARE(recovered.readAll(), m_second);
        QVERIFY(!files.hasNext());
    }

    void fastMode_data() {
        QTest::addColumn<bool>("ntfs");
        QTest::addColumn<QString>("make"); // $0: the image, $1: the file to copy in twice
        QTest::newRow("NTFS")
            << true
            << QString::fromLatin1(
                   "truncate -s 16M \"$0\" && mkntfs -F -f -q \"$0\" >/dev/null 2>&1 && "
                   "ntfscp \"$0\" \"$1\" photo.png >/dev/null 2>&1 && "
                   "ntfscp \"$0\" \"$1\" data.bin >/dev/null 2>&1");
        QTest::newRow("FAT16")
            << false
            << QString::fromLatin1("truncate -s 16M \"$0\" && mkfs.fat -F 16 \"$0\" >/dev/null && "
                                   "MTOOLS_SKIP_CHECK=1 mcopy -i \"$0\" \"$1\" ::/photo.png && "
                                   "MTOOLS_SKIP_CHECK=1 mcopy -i \"$0\" \"$1\" ::/data.bin");
    }
    // Fast mode on an image made by the file system's own tools: the picture
    // is listed with its path and size and recovered with its bytes; the file
    // of an unknown type is left out and counted on stderr, and --all-types
    // keeps it.
    void fastMode() {
        QFETCH(bool, ntfs);
        QFETCH(QString, make);
        if (ntfs)
            ZEL_REQUIRE_TOOLS("mkntfs", "ntfscp");
        else
            ZEL_REQUIRE_TOOLS("mkfs.fat", "mcopy");
        const QString image = m_dir.filePath(QStringLiteral("fs.img"));
        // Both rows build the same path, so the previous row's image is removed first.
        QFile::remove(image);
        const QString source = m_dir.filePath(QStringLiteral("source.png"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_second) == m_second.size());
        file.close();
        QProcess shell;
        // With `sh -c`, the arguments after the script become $0 and $1: the image and the
        // picture.
        shell.start(QStringLiteral("sh"), {"-c", make, image, source});
        QVERIFY(shell.waitForFinished(60000) && shell.exitCode() == 0);
        const QString csv = m_dir.filePath(QStringLiteral("fs.csv"));
        // photo.png and data.bin hold the same PNG bytes, so they differ only in name, yet one of
        // them is left out as an unknown type.
        const QByteArray leftOut = "1 found files of unknown types left out";
        const Run scan = zelCli({"scan", image, "--mode", "fast", "--csv", csv});
        QCOMPARE(scan.code, 0);
        QVERIFY2(scan.out.contains("1 files found"), scan.out.constData());
        QVERIFY2(scan.err.contains(leftOut), scan.err.constData());
        QFile list(csv);
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The row starts with the file's path and size and is not flagged as deleted.
        QVERIFY(list.readAll().contains("\n/photo.png," + QByteArray::number(m_second.size()) +
                                        ",0,10,"));
        list.close();

        const Run all = zelCli({"scan", image, "--mode", "fast", "--csv", csv, "--all-types"});
        QCOMPARE(all.code, 0);
        QVERIFY2(all.out.contains("2 files found"), all.out.constData());
        // With `--all-types` nothing is left out, so no left-out line appears on standard error.
        QVERIFY2(!all.err.contains("left out"), all.err.constData());
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().contains("\n/data.bin,"));

        const QString target = m_dir.filePath(QStringLiteral("fast"));
        // Emptied first so that output from the other row cannot satisfy the checks.
        QDir(target).removeRecursively();
        const Run recover = zelCli({"recover", image, "--mode", "fast", "--to", target});
        QCOMPARE(recover.code, 0);
        // Recovery applies the same type filter as the scan.
        QVERIFY2(recover.err.contains(leftOut), recover.err.constData());
        QDirIterator files(target, {QStringLiteral("photo.png")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(files.hasNext());
        QFile recovered(files.next());
        QVERIFY(recovered.open(QIODevice::ReadOnly));
        QCOMPARE(recovered.readAll(), m_second);
    }

    void fastModeOnMacFixtures_data() {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QByteArray>("found");
        // HFS+ lists the empty file and the link too; APFS files with data.
        QTest::newRow("HFS+") << "hfsplus.raw" << QByteArray("8 files found");
        QTest::newRow("APFS") << "apfs.raw" << QByteArray("6 files found");
    }
    // Fast mode on the HFS+ and APFS fixtures made on macOS: the device's type
    // leads to its scanner; the files are listed with their folders and sizes
    // and recovered with their bytes.
    void fastModeOnMacFixtures() {
        QFETCH(QString, fixture);
        QFETCH(QByteArray, found);
        const QString image = m_dir.filePath(fixture);
        QFile::remove(image);
        // Copied so that the fixture itself stays untouched.
        QVERIFY(QFile::copy(QStringLiteral(ZEL_FIXTURES "/") + fixture, image));
        const QString csv = m_dir.filePath(QStringLiteral("mac.csv"));
        const Run scan = zelCli({"scan", image, "--mode", "fast", "--csv", csv, "--all-types"});
        QCOMPARE(scan.code, 0);
        QVERIFY2(scan.out.contains(found), scan.out.constData());
        QFile list(csv);
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QByteArray listed = list.readAll();
        // The path in the row carries its folder, and 116 is the file's size, checked again
        // against the recovered bytes.
        QVERIFY(listed.contains("\n/passwords.txt,116,0,10,"));
        QVERIFY(listed.contains("\n/a_directory/another_file,22,0,10,"));

        const QString target = m_dir.filePath(fixture + QStringLiteral(".recovered"));
        // The match narrows the recovery to text files; `--all-types` keeps any that the type
        // filter would drop.
        const Run recover = zelCli({"recover", image, "--mode", "fast", "--to", target, "--match",
                                    "*.txt", "--all-types"});
        QCOMPARE(recover.code, 0);
        QDirIterator files(target, {QStringLiteral("passwords.txt")}, QDir::Files,
                           QDirIterator::Subdirectories);
        QVERIFY(files.hasNext());
        QFile recovered(files.next());
        QVERIFY(recovered.open(QIODevice::ReadOnly));
        const QByteArray bytes = recovered.readAll();
        QCOMPARE(bytes.size(), 116);
        // Besides the size, the opening line shows the content came from the file and not from
        // zeros.
        QVERIFY(bytes.startsWith("place,user,password\n"));
    }

    // As root a loop device is attached first, so that there is always a disk
    // to list; an unprivileged run checks whatever the machine has.
    void devicesAreListed() {
        QString loop;
        if (geteuid() == 0)
            loop = attachLoop(m_image);
        auto detach = qScopeGuard([&] {
            if (!loop.isEmpty())
                detachLoop(loop);
        });
        const Run run = zelCli({"devices"});
        QCOMPARE(run.code, 0);
        // Every disk line names a node or an image and a size.
        QList<QByteArray> nodes;
        for (const QByteArray &line : run.out.split('\n')) {
            // Empty lines and indented lines are skipped, so only disk lines are checked.
            if (line.isEmpty() || line.startsWith("  "))
                continue;
            const QList<QByteArray> fields = line.split('\t');
            QVERIFY2(fields.size() >= 4, line.constData());
            QVERIFY(fields[0].startsWith('/'));
            bool numeric = false;
            // The second field must parse as a whole number, the size.
            fields[1].toLongLong(&numeric);
            QVERIFY(numeric);
            nodes << fields[0];
        }
        // Only an unprivileged run may pass with no disks, since it has no loop device of its own.
        if (nodes.isEmpty() && geteuid() != 0)
            QSKIP("this machine lists no disks to an unprivileged user");
        QVERIFY2(!nodes.isEmpty(), run.err.constData());
        // The loop device attached above must appear as a node in the list.
        if (!loop.isEmpty())
            QVERIFY2(nodes.contains(loop.toLocal8Bit()), run.out.constData());
    }

    void targetOnTheScannedDiskIsRefused() {
        if (geteuid() != 0)
            QSKIP("needs root for a loop device and a mount");
        const QString image = m_dir.filePath(QStringLiteral("volume.img"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(32 * 1024 * 1024));
        file.close();
        // The file system is made on the image before attaching it, so the loop device holds a
        // mountable volume.
        QCOMPARE(QProcess::execute(QStringLiteral("mkfs.ext4"), {"-q", "-F", image}), 0);
        const QString loop = attachLoop(image);
        QVERIFY(loop.startsWith(QLatin1String("/dev/loop")));
        // Declared before the unmount guard, so it runs last: the volume is unmounted before the
        // loop is detached.
        auto detach = qScopeGuard([&] { detachLoop(loop); });
        const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {loop, mountPoint}), 0);
        auto unmount =
            qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });
        // The target lies inside the volume being recovered, so the command must refuse with exit
        // code 4.
        const Run run = zelCli({"recover", loop, "--to", mountPoint + QStringLiteral("/rescued")});
        QCOMPARE(run.code, 4);
        // The refusal comes before anything is written, since the target folder is never created.
        QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/rescued")));
    }

    void unwritableTarget() {
        const QString blocker = m_dir.filePath(QStringLiteral("a-file"));
        // A regular file at this path means "a-file/sub" cannot be created as a folder, so
        // recovery fails with exit code 4.
        QFile(blocker).open(QIODevice::WriteOnly);
        const Run run = zelCli({"recover", m_image, "--to", blocker + QStringLiteral("/sub")});
        QCOMPARE(run.code, 4);
    }
};

QTEST_GUILESS_MAIN(tst_ZelCli)
#include "tst_zelcli.moc"
