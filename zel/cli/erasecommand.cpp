/*
 * Runs the erase subcommand of zel-cli. It parses the options, turns the method into a pass list,
 * and either overwrites the given files and everything inside given folders, or overwrites one
 * block device or image file. Before writing to a device it looks it up in the system's block
 * topology. It refuses a device that holds the system, and for a partition it picks the file
 * system and label to format again afterwards. The erase runs in a local event loop with a
 * progress line. It ends with result lines on standard output and, on failure, a reason on
 * standard error and a mapped exit code.
 */
#include "erasecommand.h"

#include "devices/blockstack.h"
#include "devices/linux/systemdevices.h"
#include "erase/erasepattern.h"
#include "erase/erasesystem.h"
#include "erase/zelerase.h"
#include "progressline.h"
#include "zelcli.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

namespace {

// Printed to standard error after any bad-argument failure, and to standard output for --help.
const char Usage[] =
    "usage: zel-cli erase DEVICE [--method zerofill|random|alternate|double|custom]\n"
    "                            [--pattern TEXT|--hex-pattern HEX] [--verify]\n"
    "                            [--format FS] [--label LABEL]\n"
    "       zel-cli erase --files PATH... [--method ...] [--verify]\n";

// Indexed by EraseItem status. Index 0 is never printed because the caller requires a status above
// 0, and values past the end print "not erased" instead.
const char *const StatusTexts[] = {
    "",
    "overwritten, not renamed",
    "overwritten and renamed, not deleted",
    "writing failed",
    "could not be opened",
    "verification found a difference",
    "does not exist",
    "erased",
    "erased; the file system copies on write, old blocks may remain",
};

// Returns the code it reports, so every check can end with return fail(...). The usage text
// follows only for argument errors.
int fail(int code, const QString &message) {
    cliError(code, message);
    if (code == CliBadArguments)
        std::fputs(Usage, stderr);
    return code;
}

// FormatRefused counts as a bad argument because --format or --label can change the outcome.
// Results not named here, such as WriteFailed or DeviceVerifyFailed, become CliFailed.
int exitFor(int result) {
    switch (result) {
    case ZelErase::Done:
        return CliDone;
    case ZelErase::FormatRefused:
        return CliBadArguments;
    case ZelErase::OpenFailed:
    case ZelErase::FileMissing:
    case ZelErase::DeviceRemoved:
        return CliDeviceProblem;
    default:
        return CliFailed;
    }
}

// Why the erase did not end well, for the closing line on standard error.
QString resultText(int result) {
    switch (result) {
    case ZelErase::OpenFailed:
        return QStringLiteral("the device or a file could not be opened or locked: it is busy "
                              "(mounted, held, or read by a loop device), holds the system or "
                              "may not be accessed");
    case ZelErase::WriteFailed:
        return QStringLiteral("some blocks could not be written");
    case ZelErase::DeviceVerifyFailed:
        return QStringLiteral("reading back found blocks that differ from what was written");
    case ZelErase::FormatFailed:
        return QStringLiteral("the partition was erased but could not be formatted");
    case ZelErase::FormatRefused:
        return QStringLiteral("the partition cannot be formatted as asked; nothing was written");
    case ZelErase::DeviceRemoved:
        return QStringLiteral("the device went away or its name now belongs to another device; "
                              "nothing more was written to it");
    // Results without their own text still give the user the raw code.
    default:
        return QStringLiteral("the erase ended with code %1").arg(result);
    }
}

// The pass list of a method name; empty for an unknown name.
QList<ErasePass> passesFor(const QString &method, bool verify) {
    // The position in this list is the index given to standardMethodFills: zerofill 0, random 1,
    // alternate 2, double 3. An unknown name gives indexOf's -1.
    static const QStringList methods = {QStringLiteral("zerofill"), QStringLiteral("random"),
                                        QStringLiteral("alternate"), QStringLiteral("double")};
    const QList<int> fills = method == QLatin1String("custom")
                                 ? QList<int>{FillCustom}
                                 : standardMethodFills(int(methods.indexOf(method)));
    QList<ErasePass> passes;
    // Each fill becomes one pass, and all passes share the verify flag. For example, a method with
    // three fills and --verify gives three passes that each verify.
    for (int fill : fills)
        passes.append({fill, verify});
    return passes;
}

// Every path given, and for a folder everything inside it (links are listed,
// never entered), parents before what they hold.
QList<EraseItem> itemsFor(const QStringList &paths) {
    QList<EraseItem> items;
    for (const QString &path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The given path is added before anything inside it, made absolute so the erase does not
        // depend on the current folder.
        items.append({absolute, false, 0});
        const QFileInfo info(absolute);
        // Files, and links even when they point to a folder, are listed alone, so a link never
        // pulls in its target's contents.
        if (!info.isDir() || info.isSymLink())
            continue;
        // Hidden and System are included so dotfiles and special entries inside the folder are
        // erased too. Without FollowSymlinks the iterator does not descend through links.
        QDirIterator it(absolute,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            items.append({it.next(), false, 0});
    }
    return items;
}

// The defaults, nothing known and not a volume, are what describe returns for an image file or an
// unknown node.
struct Target {
    bool isVolume = false;
    bool isSystem = false;
    QString fileSystem;
    QString label;
};

// What the enumerator knows of the block device that the argument names,
// matched by device number: a link or another spelling of the node is the
// same device. A partition is a volume even where the enumerator does not
// list it, never a whole disk. An image file is none of its.
Target describe(const QString &device) {
    Target target;
    BlockTopology &topology = systemBlockTopology();
    const quint64 node = topology.deviceOfNode(device);
    // A device number of 0 means the name is not a block device node, so the empty Target is
    // returned.
    if (node == 0)
        return target;
    // A nonzero parent disk marks a partition, so it counts as a volume even when no volume record
    // matches below.
    target.isVolume = topology.diskOfPartition(node) != 0;
    for (const DiskRecord &disk : createSystemDevices()->settledRecords()) {
        // A whole disk takes its system flag from the disk record.
        if (topology.deviceOfNode(disk.deviceID) == node)
            target.isSystem = disk.isSystemDisk;
        for (const VolumeRecord &volume : disk.volumes) {
            if (topology.deviceOfNode(volume.path) != node)
                continue;
            // A matching volume replaces the whole Target with the enumerator's system flag, file
            // system and label. The loop does not stop, so a later match overrides an earlier one.
            target = {true, volume.isSystem, volume.fileSystem, volume.label};
        }
    }
    return target;
}

// Blocks until taskFinished and returns its result. Both connections are made before start(), so
// neither the finish nor the first progress tick is missed. Every 500 ms the ticker shows the pass
// number counted from 1, so currentPass 0 reads "pass 1".
int runTask(ZelErase &erase, const char *what) {
    QEventLoop loop;
    int code = 0;
    QObject::connect(&erase, &ZelTask::taskFinished, &loop, [&](int result) {
        code = result;
        loop.quit();
    });
    ProgressLine line(what);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        line.update(erase.progress(), "pass " + QByteArray::number(erase.currentPass() + 1));
    });
    ticker.start(500);
    erase.start();
    loop.exec();
    // Draws the final progress after the loop ends, since the last tick may be up to 500 ms old.
    line.finish(erase.progress());
    return code;
}

} // namespace

int runErase(const QStringList &arguments) {
    QCommandLineParser parser;
    const QCommandLineOption methodOption(QStringLiteral("method"), QString(),
                                          QStringLiteral("method"), QStringLiteral("zerofill"));
    const QCommandLineOption patternOption(QStringLiteral("pattern"), QString(),
                                           QStringLiteral("text"));
    const QCommandLineOption hexOption(QStringLiteral("hex-pattern"), QString(),
                                       QStringLiteral("hex"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"));
    const QCommandLineOption filesOption(QStringLiteral("files"));
    const QCommandLineOption formatOption(QStringLiteral("format"), QString(),
                                          QStringLiteral("fs"));
    const QCommandLineOption labelOption(QStringLiteral("label"), QString(),
                                         QStringLiteral("label"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({methodOption, patternOption, hexOption, verifyOption, filesOption,
                       formatOption, labelOption, helpOption});
    // The parser treats the first element as the program name, so one is prepended to keep the
    // subcommand's first argument.
    if (!parser.parse(QStringList{QStringLiteral("zel-cli")} + arguments))
        return fail(CliBadArguments, parser.errorText());
    if (parser.isSet(helpOption)) {
        std::fputs(Usage, stdout);
        return CliDone;
    }
    const QStringList paths = parser.positionalArguments();
    const bool files = parser.isSet(filesOption);
    const bool custom = parser.value(methodOption) == QLatin1String("custom");
    const QList<ErasePass> passes =
        passesFor(parser.value(methodOption), parser.isSet(verifyOption));
    if (paths.isEmpty())
        return fail(CliBadArguments, files ? "missing PATH" : "missing DEVICE");
    if (!files && paths.size() > 1)
        return fail(CliBadArguments,
                    "unexpected argument " + paths.at(1) + ": one DEVICE at a time");
    if (passes.isEmpty())
        return fail(CliBadArguments, "--method: unknown method " + parser.value(methodOption) +
                                         " (zerofill, random, alternate, double or custom)");
    // XOR is true when exactly one pattern option is given. The check fails for custom with none
    // or both of them. It also fails for another method given exactly one, for example --method
    // zerofill --pattern x.
    if (custom == !(parser.isSet(patternOption) ^ parser.isSet(hexOption)))
        return fail(CliBadArguments,
                    QStringLiteral("--method custom takes one of --pattern and --hex-pattern"));

    ZelErase erase;
    erase.setPasses(passes, 0);
    // The flag is true when the value came from --pattern and false for --hex-pattern.
    if (custom)
        erase.setCustomPattern(parser.value(parser.isSet(hexOption) ? hexOption : patternOption),
                               parser.isSet(patternOption));
    if (files) {
        // File mode ignores --format and --label.
        erase.setItems(itemsFor(paths), 0);
        const int result = runTask(erase, "erasing");
        // One line per item, as path, a tab, then its status text.
        for (const EraseItem &item : erase.items())
            std::printf("%s\t%s\n", qUtf8Printable(item.path),
                        item.status > 0 && item.status < int(std::size(StatusTexts))
                            ? StatusTexts[item.status]
                            : "not erased");
        return result == ZelErase::Done ? CliDone : fail(exitFor(result), resultText(result));
    }

    const QString device = paths.first();
    DeviceIO io;
    // The device is opened only to read its size and is closed before the erase opens it again.
    if (!io.open(device))
        return fail(CliDeviceProblem, "cannot open " + device + ": " + io.lastError().message);
    const quint64 size = quint64(io.size());
    io.close();
    const Target target = describe(device);
    // This refusal comes before anything is written.
    if (target.isSystem)
        return fail(CliDeviceProblem, "refusing to erase " + device + ": it holds the system");
    if (target.isVolume) {
        // An empty --format falls back to the enumerator's file system. --label uses isSet
        // instead, so --label "" deliberately gives an empty label rather than keeping the old
        // one.
        const QString fileSystem =
            parser.value(formatOption).isEmpty() ? target.fileSystem : parser.value(formatOption);
        const QString label = parser.isSet(labelOption) ? parser.value(labelOption) : target.label;
        if (fileSystem.isEmpty())
            return fail(CliBadArguments, "no file system known for " + device + "; give --format");
        // Checking the format now rejects an impossible label or file system before any block is
        // overwritten.
        const QString problem = systemEraseSystem().formatProblem(label, fileSystem);
        if (!problem.isEmpty())
            return fail(CliBadArguments,
                        QStringLiteral("%1 could not be formatted afterwards as %2 with the label "
                                       "\"%3\": %4; give --format or --label")
                            .arg(device, fileSystem, label, problem));
        // Only volumes carry a label and file system for formatting afterwards. Whole disks and
        // image files get just the size.
        erase.setDevice(device, size, label, fileSystem);
    } else {
        erase.setDevice(device, size);
    }
    const int result = runTask(erase, "erasing");
    std::printf("%s\t%llu bytes\t%lld passes\t%s\n", qUtf8Printable(device),
                (unsigned long long)size, (long long)passes.size(),
                result == ZelErase::Done ? "erased" : "failed");
    return result == ZelErase::Done ? CliDone : fail(exitFor(result), resultText(result));
}
