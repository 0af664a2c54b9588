/*
 * Implements the zel-cli commands. runCli sends "erase" to runErase; any other command is parsed
 * into an Options by parseOptions and then dispatched to help, version, scan, recover, smart or
 * the device listing. Scan and recover both go through scanDevice, which wraps a ZelScan in a Job:
 * the Job runs the scan engine in a temporary folder of its own and relays the engine's progress
 * messages through a WindowMessageReceiver. The FileDetail list that a scan fills is owned by
 * scan() or recover(), and a scope guard deletes it on every return path. Recover scans first,
 * marks the files its selection matches, then runs a second Job that recovers that same list.
 */
#include "zelcli.h"

#include "appdirectory.h"
#include "devices/linux/systemdevices.h"
#include "devices/linux/udevinventory.h"
#include "erasecommand.h"
#include "progressline.h"
#include "recover/fileselection.h"
#include "recover/linux/linuxenginecontrol.h"
#include "recover/recoverytarget.h"
#include "recover/zelscan.h"
#include "smartcommand.h"
#include "windowmessagereceiver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Printed on stdout for --help, and on stderr after a bad-arguments error.
const char Usage[] =
    "usage: zel-cli devices\n"
    "       zel-cli scan DEVICE [--mode fast|advanced|smart] [--csv FILE] [--all-types]\n"
    "       zel-cli recover DEVICE --to DIR [--mode fast|advanced|smart] [--deleted-only]\n"
    "                                        [--match GLOB] [--all-types]\n"
    "       zel-cli erase DEVICE|--files PATH... [--method ...] (options: zel-cli erase)\n"
    "       zel-cli smart DEVICE [--test short|long] [--json]\n"
    "       zel-cli --help | --version\n"
    "DEVICE is a device node (/dev/sdb1) or a disk or volume image file.\n"
    "--all-types keeps found files of unknown types, which are left out by default.\n";

// Holds the parsed command line; parseOptions fills it only when no check fails.
struct Options {
    QString command;
    QString device;
    // Starts as Advanced, which matches the default that --mode gets in parseOptions.
    int mode = ZelScan::Advanced;
    QString csv;
    QString target;
    bool deletedOnly = false;
    QString match;
    bool allTypes = false;
    // "short" or "long" to run a self-test; empty for none.
    QString test;
    bool json = false;
};

// Prints one error line; the usage text follows only for CliBadArguments, so device or target
// errors stay one line.
int fail(int code, const QString &message) {
    cliError(code, message);
    if (code == CliBadArguments)
        std::fputs(Usage, stderr);
    return code;
}

// The match is case sensitive: "Fast" is not a key, so it maps to -1, is stored in mode, and the
// function returns false.
bool parseMode(const QString &text, int &mode) {
    static const QHash<QString, int> modes = {{QStringLiteral("fast"), ZelScan::Fast},
                                              {QStringLiteral("advanced"), ZelScan::Advanced},
                                              {QStringLiteral("smart"), ZelScan::Smart}};
    mode = modes.value(text, -1);
    return mode >= 0;
}

// Reads the options; an empty command on error, with the message in `error`.
Options parseOptions(const QStringList &arguments, QString &error) {
    QCommandLineParser parser;
    // The "advanced" default means parser.value(modeOption) is never empty, so parseMode always
    // has a mode name to check when --mode is absent.
    const QCommandLineOption modeOption(QStringLiteral("mode"), QString(), QStringLiteral("mode"),
                                        QStringLiteral("advanced"));
    const QCommandLineOption csvOption(QStringLiteral("csv"), QString(), QStringLiteral("file"));
    const QCommandLineOption toOption(QStringLiteral("to"), QString(), QStringLiteral("dir"));
    const QCommandLineOption deletedOption(QStringLiteral("deleted-only"));
    const QCommandLineOption matchOption(QStringLiteral("match"), QString(),
                                         QStringLiteral("glob"));
    const QCommandLineOption testOption(QStringLiteral("test"), QString(), QStringLiteral("type"));
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption allTypesOption(QStringLiteral("all-types"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    parser.addOptions({modeOption, csvOption, toOption, deletedOption, matchOption, testOption,
                       jsonOption, allTypesOption, helpOption, versionOption});
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    Options options;
    // QCommandLineParser takes the first element as the program name, so one is put in front of
    // the caller's arguments.
    if (!parser.parse(QStringList{QStringLiteral("zel-cli")} + arguments)) {
        error = parser.errorText();
        return options;
    }
    // Help and version skip every later check, even when the command is missing or unknown.
    if (parser.isSet(helpOption) || parser.isSet(versionOption)) {
        options.command =
            parser.isSet(helpOption) ? QStringLiteral("help") : QStringLiteral("version");
        return options;
    }
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    // "devices" takes no DEVICE; every other command takes exactly one. For example, "scan
    // /dev/sdb1" gives two positional arguments, which equals wanted.
    const int wanted = command == QLatin1String("devices") ? 1 : 2;
    // "erase" never reaches this point because runCli handles it first, so here it would count as
    // unknown.
    if (command != QLatin1String("devices") && command != QLatin1String("scan") &&
        command != QLatin1String("recover") && command != QLatin1String("smart")) {
        error = command.isEmpty() ? QStringLiteral("no command") : "unknown command " + command;
    } else if (positional.size() < wanted) {
        error = QStringLiteral("missing DEVICE");
    } else if (positional.size() > wanted) {
        error = "unexpected argument " + positional.at(wanted);
    } else if (!parseMode(parser.value(modeOption), options.mode)) {
        error = "--mode: unknown mode " + parser.value(modeOption) + " (fast, advanced or smart)";
    } else if (command == QLatin1String("recover") && !parser.isSet(toOption)) {
        error = QStringLiteral("recover needs --to DIR");
    } else if (command != QLatin1String("recover") &&
               (parser.isSet(toOption) || parser.isSet(deletedOption) ||
                parser.isSet(matchOption))) {
        error = QStringLiteral("--to, --deleted-only and --match go with recover");
    } else if (command != QLatin1String("scan") && parser.isSet(csvOption)) {
        error = QStringLiteral("--csv goes with scan");
    } else if (command != QLatin1String("scan") && command != QLatin1String("recover") &&
               parser.isSet(allTypesOption)) {
        error = QStringLiteral("--all-types goes with scan and recover");
    } else if (command != QLatin1String("smart") &&
               (parser.isSet(testOption) || parser.isSet(jsonOption))) {
        error = QStringLiteral("--test and --json go with smart");
    } else if (parser.isSet(testOption) && parser.value(testOption) != QLatin1String("short") &&
               parser.value(testOption) != QLatin1String("long")) {
        error = "--test: unknown self-test " + parser.value(testOption) + " (short or long)";
    }
    // On error, options.command stays empty; runCli treats that as the signal to report `error`.
    if (!error.isEmpty())
        return options;
    options.command = command;
    options.device = positional.value(1);
    options.csv = parser.value(csvOption);
    options.target = parser.value(toOption);
    options.deletedOnly = parser.isSet(deletedOption);
    options.match = parser.value(matchOption);
    options.allTypes = parser.isSet(allTypesOption);
    options.test = parser.value(testOption);
    options.json = parser.isSet(jsonOption);
    return options;
}

// A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled:
// a"b,c becomes "a""b,c".
QByteArray csvField(const QByteArray &text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QByteArray quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// ISO 8601 in UTC, as Qt::ISODate writes it; by hand, because QDateTime's
// formatting would take most of the time of a fast scan's list.
QByteArray csvTime(qint64 msecs) {
    // Zero stands for a missing time and gives an empty field.
    if (msecs == 0)
        return {};
    using namespace std::chrono;
    // floor rounds toward earlier times, so -1 ms gives second -1, day -1 and 86399 s into it,
    // which is written as 1969-12-31T23:59:59Z.
    const sys_seconds time{floor<seconds>(milliseconds(msecs))};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[40];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                      int(clock.minutes().count()), int(clock.seconds().count()));
    return QByteArray(text, length);
}

// Writes one row per file, in the column order of the header. The result reflects only whether the
// file opened and the final flush succeeded.
bool writeCsv(const QString &path, const QList<FileDetail *> &files) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write("path,size,deleted,integrity,created,modified,accessed,location,extent\n");
    for (const FileDetail *file : files) {
        // Only the path can hold separators, so it is the only field that goes through csvField;
        // numbers and times never need quoting.
        const QList<QByteArray> fields = {csvField(file->path),
                                          QByteArray::number(file->size),
                                          QByteArray::number(file->deleted),
                                          QByteArray::number(file->integrity()),
                                          csvTime(file->created),
                                          csvTime(file->modified),
                                          csvTime(file->accessed),
                                          QByteArray::number(file->location),
                                          QByteArray::number(file->extent)};
        out.write(fields.join(',') + '\n');
    }
    return out.flush();
}

// Maps a ZelScan result to a process exit code; any result not listed here becomes CliFailed.
int exitFor(int result) {
    switch (result) {
    case ZelScan::ResultOk:
        return CliDone;
    case ZelScan::ResultDeviceOpenFailed:
    case ZelScan::ResultDeviceGone:
    case ZelScan::ResultLoadFailed:
    case ZelScan::ResultSourceGone:
        return CliDeviceProblem;
    case ZelScan::ResultNoSpace:
    case ZelScan::ResultTargetNotWritable:
    case ZelScan::ResultTargetGone:
        return CliTargetProblem;
    default:
        return CliFailed;
    }
}

// Runs one job of the scan task to its end, showing its progress on stderr.
// The engine works in a folder of the job's own, so that its Logs/ files never
// meet those of zel or of another zel-cli (a saved scan's state included).
class Job {
public:
    // In fast mode the scanner is chosen from the device's file system type; other modes pass
    // FileSystemNone with true. createScanner can return null, for example when no fast scanner
    // fits.
    Job(const Options &options, QList<FileDetail *> *files)
        : m_engineData(QDir::tempPath() + QStringLiteral("/zel-cli-XXXXXX"))
        , m_scan(createScanner(options.mode == ZelScan::Fast
                                   ? fileSystemType(UdevInventory::fileSystemOf(options.device))
                                   : FileSystemNone,
                               options.mode != ZelScan::Fast,
                               [] { return std::make_unique<LinuxEngineControl>(); })) {
        // Dropping the scanner here gives a null scan() together with a non-empty problem(), which
        // scanDevice reports differently from the case where no fast scanner exists.
        if (!m_engineData.isValid()) {
            m_problem = "cannot create a working folder: " + m_engineData.errorString();
            m_scan.reset();
        }
        if (!m_scan)
            return;
        const QString title = WindowMessageReceiver::instanceTitle(QStringLiteral("zel-cli"));
        m_scan->setMode(options.mode);
        m_scan->setDevicePath(options.device);
        m_scan->setFiles(files);
        m_scan->setEngineFolders(AppDirectory::libexecPath(), m_engineData.path());
        m_scan->setEngineWindowTitle(title);
        // The engine's progress arrives at a window of our own.
        m_receiver.bind(title);
        // A direct connection makes onEngineMessage run in the receiver's thread as soon as a
        // message arrives.
        QObject::connect(&m_receiver, &WindowMessageReceiver::messageReceived, m_scan.get(),
                         &ZelScan::onEngineMessage, Qt::DirectConnection);
    }

    // Null when the job cannot run; problem() then says why.
    ZelScan *scan() const { return m_scan.get(); }
    QString problem() const { return m_problem; }

    // Blocks in a local event loop until the task emits taskFinished, then returns that result.
    // Both connections are made before start(), so a task that finishes at once is not missed.
    int run(const char *what, const QList<FileDetail *> *files) {
        QEventLoop loop;
        int code = 0;
        QObject::connect(m_scan.get(), &ZelTask::taskFinished, &loop, [&](int result) {
            code = result;
            loop.quit();
        });
        ProgressLine line(what);
        // The count comes from the list the scan is filling, so it grows while the scan runs.
        const auto detail = [files] { return QByteArray::number(files->size()) + " files"; };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { line.update(m_scan->progress(), detail()); });
        ticker.start(500);
        m_scan->start();
        loop.exec();
        // Writes one last line with the final progress, because the last tick may have come up to
        // 500 ms earlier.
        line.finish(m_scan->progress(), detail());
        return code;
    }

private:
    QTemporaryDir m_engineData;
    QString m_problem;
    std::unique_ptr<ZelScan> m_scan;
    WindowMessageReceiver m_receiver;
};

// Opening the device here first gives a plain error message before any engine is set up; the file
// is closed again before the job starts.
int scanDevice(const Options &options, QList<FileDetail *> &files) {
    QFile device(options.device);
    if (!device.open(QIODevice::ReadOnly))
        return fail(CliDeviceProblem,
                    "cannot open " + options.device + ": " + device.errorString());
    device.close();
    Job job(options, &files);
    if (!job.scan() && !job.problem().isEmpty())
        return fail(CliFailed, job.problem());
    if (!job.scan())
        return fail(CliDeviceProblem,
                    "no fast scanner for " + options.device + "; use --mode advanced or smart");
    job.scan()->setOperation(ZelScan::OperationScan);
    job.scan()->setAllTypes(options.allTypes);
    const int result = job.run("scanning", &files);
    // The count of left-out files is printed even when the scan failed.
    if (const int leftOut = job.scan()->filteredOut())
        std::fprintf(stderr, "%d found files of unknown types left out (--all-types keeps them)\n",
                     leftOut);
    if (result != ZelScan::ResultOk)
        return fail(
            exitFor(result),
            QStringLiteral("the scan of %1 ended with code %2").arg(options.device).arg(result));
    return CliDone;
}

int scan(const Options &options) {
    QList<FileDetail *> files;
    // Deletes the FileDetail objects on every return, including the error returns.
    auto cleanup = qScopeGuard([&] { qDeleteAll(files); });
    const int scanned = scanDevice(options, files);
    if (scanned != CliDone)
        return scanned;
    std::printf("%lld files found on %s\n", (long long)files.size(),
                qUtf8Printable(options.device));
    if (!options.csv.isEmpty() && !writeCsv(options.csv, files))
        return fail(CliTargetProblem, "cannot write " + options.csv);
    return CliDone;
}

// The target is checked and created before the scan, so a bad target fails fast instead of after a
// long scan.
int recover(const Options &options) {
    if (targetOnScannedDisk(options.device, options.target))
        return fail(CliTargetProblem, options.target + " is on the device being scanned: recover "
                                                       "onto another disk");
    // mkpath also creates missing parent folders; writability is then checked on the target
    // itself.
    if (!QDir().mkpath(options.target) || !QFileInfo(options.target).isWritable())
        return fail(CliTargetProblem, "cannot write into " + options.target);
    QList<FileDetail *> files;
    auto cleanup = qScopeGuard([&] { qDeleteAll(files); });
    const int scanned = scanDevice(options, files);
    if (scanned != CliDone)
        return scanned;
    const FileSelection selection(options.match, options.deletedOnly);
    int selected = 0;
    for (FileDetail *file : files) {
        if (selection.matches(*file)) {
            file->flags |= FileDetail::SelectedFlag;
            ++selected;
        }
    }
    // A second Job, with a new temporary folder, recovers from the list the first scan filled,
    // using the SelectedFlag marks set above.
    Job job(options, &files);
    if (!job.scan())
        return fail(CliFailed, job.problem());
    job.scan()->setOperation(ZelScan::OperationRecover);
    // The folder that setTarget returns is the one printed once files were recovered into it.
    const QString folder = job.scan()->setTarget(QFileInfo(options.target).absoluteFilePath());
    // When nothing is selected, no engine runs and the target itself is printed.
    const int result = selected ? job.run("recovering", &files) : 0;
    int recovered = 0;
    for (const FileDetail *file : files)
        recovered += file->isRecovered() ? 1 : 0;
    std::printf("%d of %d selected files recovered into %s (%lld found)\n", recovered, selected,
                qUtf8Printable(selected ? folder : options.target), (long long)files.size());
    if (result != ZelScan::ResultOk)
        return fail(exitFor(result), QStringLiteral("the recovery ended with code %1").arg(result));
    // A partial recovery exits with CliFailed: for example, 8 of 10 selected files recovered gives
    // exit code 1.
    return recovered == selected ? CliDone : CliFailed;
}

// One line per disk (node, size, bus, name), then one per volume (node,
// size, file system, label, mount point).
int listDevices() {
    for (const DiskRecord &disk : createSystemDevices()->settledRecords()) {
        std::printf("%s\t%lld\t%s\t%s%s\n", qUtf8Printable(disk.deviceID), (long long)disk.size,
                    qUtf8Printable(disk.interfaceType), qUtf8Printable(disk.displayName),
                    disk.isSystemDisk ? "\t(system disk)" : "");
        for (const VolumeRecord &volume : disk.volumes) {
            // A volume counts as mounted when its name differs from its node path, and the name is
            // then printed as the mount point.
            const bool mounted = volume.name != volume.path;
            std::printf("  %s\t%lld\t%s\t%s\t%s\n", qUtf8Printable(volume.path),
                        (long long)volume.size, qUtf8Printable(volume.fileSystem),
                        qUtf8Printable(volume.label), mounted ? qUtf8Printable(volume.name) : "");
        }
    }
    return CliDone;
}

} // namespace

int cliError(int code, const QString &message) {
    std::fprintf(stderr, "zel-cli: %s\n", qUtf8Printable(message));
    return code;
}

// "erase" is checked before parsing, and its own arguments go to runErase, which parses them
// itself.
int runCli(const QStringList &arguments) {
    if (arguments.value(0) == QLatin1String("erase"))
        return runErase(arguments.mid(1));
    QString error;
    const Options options = parseOptions(arguments, error);
    if (options.command.isEmpty())
        return fail(CliBadArguments, error);
    if (options.command == QLatin1String("help")) {
        std::fputs(Usage, stdout);
        return CliDone;
    }
    if (options.command == QLatin1String("version")) {
        std::puts("zel-cli " ZEL_VERSION);
        return CliDone;
    }
    if (options.command == QLatin1String("scan"))
        return scan(options);
    if (options.command == QLatin1String("recover"))
        return recover(options);
    if (options.command == QLatin1String("smart"))
        return runSmart(options.device, options.test, options.json);
    // By this point the only command left is "devices".
    return listDevices();
}
