/*
 * Implements the smart command. It finds the named disk among the system's device records, reads
 * its S.M.A.R.T. attributes through `Smart`, can run a drive self-test through `ZelTest` with a
 * progress line on standard error, and then prints either a text report or one JSON document on
 * standard output. The self-test result travels as a small JSON object with status, message and
 * verdict. That object is shared by both printers and by the exit-code decision, and an empty
 * object means no test ran. The exit code is done only when the self-assessment is good and any
 * test that ran passed.
 */
#include "smartcommand.h"

#include "devices/linux/systemdevices.h"
#include "progressline.h"
#include "test/smart.h"
#include "test/zeltest.h"
#include "zelcli.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

// The assessment is clamped before indexing, so a negative value maps to the first text and
// anything above 3 maps to the last.
QString assessmentText(int assessment) {
    static const char *const texts[] = {"UNREADABLE", "FAILED", "PASSED", "UNKNOWN"};
    return QString::fromLatin1(texts[std::clamp(assessment, 0, 3)]);
}

// Builds the JSON form of the table. "preFailure" is true for the type the table prints as
// "Pre-fail", and "always" is true only when `updated` equals 1.
QJsonObject smartJson(const DiskRecord &disk, int assessment, const QJsonObject &test) {
    QJsonArray attributes;
    for (const SmartAttribute &a : disk.smartInfo.attributes)
        attributes.append(QJsonObject{{"id", a.id},
                                      {"name", a.name},
                                      {"flags", a.flags},
                                      {"value", a.value},
                                      {"worst", a.worst},
                                      {"threshold", a.threshold},
                                      {"preFailure", a.type == 0},
                                      {"always", a.updated == 1},
                                      {"state", int(a.state)},
                                      {"raw", a.rawValue}});
    QJsonObject json{{"device", disk.deviceID},
                     {"model", disk.caption},
                     {"serial", disk.serial},
                     {"interface", disk.interfaceType},
                     {"transport", int(disk.smartInfo.transport)},
                     {"selfTestSupported", disk.smartInfo.smartSupported},
                     {"shortTestMinutes", disk.smartInfo.shortTestMinutes},
                     {"extendedTestMinutes", disk.smartInfo.extendedTestMinutes},
                     {"selfAssessment", assessmentText(assessment)},
                     {"attributes", attributes}};
    // The "selfTest" key is present only when a self-test ran.
    if (!test.isEmpty())
        json.insert(QStringLiteral("selfTest"), test);
    return json;
}

// The attribute table; an NVMe disk's health lines have no flags, values or
// thresholds of their own, only a state and a raw value.
void printAttributes(const SmartInfo &info) {
    static const char *const states[] = {"Non Existing", "Not Valid",   "No Threshold",
                                         "Ok",           "Failed Past", "Failed Now"};
    // An NVMe transport switches both the header and each row to the shorter format, with no flag,
    // value, worst, threshold or updated columns.
    const bool nvme = info.transport == SmartTransportNvme;
    if (nvme)
        std::printf("%3s %-36s %-8s %-12s %s\n", "ID#", "HEALTH_INFORMATION", "TYPE", "STATE",
                    "RAW_VALUE");
    else
        std::printf("%3s %-36s %-6s %5s %5s %6s %-8s %-7s %-12s %s\n", "ID#", "ATTRIBUTE_NAME",
                    "FLAG", "VALUE", "WORST", "THRESH", "TYPE", "UPDATED", "STATE", "RAW_VALUE");
    for (const SmartAttribute &a : info.attributes) {
        const char *type = a.type == 0 ? "Pre-fail" : "Old_age";
        if (nvme)
            std::printf("%3d %-36s %-8s %-12s %s\n", a.id, qUtf8Printable(a.name), type,
                        states[a.state], qUtf8Printable(a.rawValue));
        else
            std::printf("%3d %-36s 0x%04x %5.3d %5.3d %6.3d %-8s %-7s %-12s %s\n", a.id,
                        qUtf8Printable(a.name), a.flags, a.value, a.worst, a.threshold, type,
                        a.updated ? "Always" : "Offline", states[a.state],
                        qUtf8Printable(a.rawValue));
    }
}

void printSmart(const DiskRecord &disk, int assessment, const QJsonObject &test) {
    std::printf("Device: %s\nModel: %s\nSerial: %s\nInterface: %s\n", qUtf8Printable(disk.deviceID),
                qUtf8Printable(disk.caption), qUtf8Printable(disk.serial),
                qUtf8Printable(disk.interfaceType));
    // Test durations are printed only when the disk reports self-test support.
    if (disk.smartInfo.smartSupported)
        std::printf("Self-test times: short %d min, extended %d min\n",
                    disk.smartInfo.shortTestMinutes, disk.smartInfo.extendedTestMinutes);
    else
        std::printf("Self-test: not supported\n");
    std::printf("Self-assessment: %s\n\n", qUtf8Printable(assessmentText(assessment)));
    printAttributes(disk.smartInfo);
    if (test.isEmpty())
        return;
    const QString verdict = test.value(QStringLiteral("verdict")).toString();
    // A test that never started shows only its verdict, without status or message numbers.
    if (test.value(QStringLiteral("status")).toInt() == ZelTest::TestNotStarted)
        std::printf("\nSelf-test: %s\n", qUtf8Printable(verdict));
    else
        std::printf("\nSelf-test: %s (status %d, message %d)\n", qUtf8Printable(verdict),
                    test.value(QStringLiteral("status")).toInt(),
                    test.value(QStringLiteral("message")).toInt());
}

// Runs the self-test to its end as the drive test task does, showing its
// progress on standard error; its verdict.
QJsonObject runSelfTest(const DiskRecord &disk, ZelTest::Type type) {
    // `prepare` binds the test to the disk and type before `start` is called below.
    ZelTest test;
    test.prepare(disk, type);
    // These starting values are reported if no status signal arrives before the wait loop ends.
    int status = ZelTest::TestNotStarted;
    int message = ZelTest::StatusNone;
    int result = 0;
    // The lambdas capture the locals by reference; the verdict below reads what they stored.
    QObject::connect(&test, &ZelTest::testStatusChanged, [&](int s, int m) {
        status = s;
        message = m;
    });
    QObject::connect(&test, &ZelTask::taskFinished, [&](int code) { result = code; });
    ProgressLine line("self-test");
    test.start();
    // Waits in 500 ms slices and redraws the progress line after each slice that times out; the
    // loop ends when `wait` returns true.
    while (!test.wait(QDeadlineTimer(500)))
        line.update(test.progress());
    // `finish` writes the final progress and ends the terminal line with a newline.
    line.finish(test.progress());
    static const char *const verdicts[] = {"not started", "running",   "passed",
                                           "failed",      "attention", "aborted"};
    // A "not supported" result overrides whatever status arrived. Otherwise the status is clamped
    // into the six verdict texts, so an unknown status reads "aborted".
    const QString verdict = result == ZelTest::ResultNotSupported
                                ? QStringLiteral("not supported")
                                : QString::fromLatin1(verdicts[std::clamp(status, 0, 5)]);
    return {{"status", status}, {"message", message}, {"verdict", verdict}};
}

} // namespace

// Identity, attribute table and verdict of a disk, like smartctl -a.
int runSmart(const QString &device, const QString &testType, bool json) {
    // Only disks that appear in the settled records can be reported; the argument must equal a
    // record's device ID exactly.
    const QList<DiskRecord> disks = createSystemDevices(Smart::detector())->settledRecords();
    const auto found = std::find_if(disks.begin(), disks.end(), [&](const DiskRecord &disk) {
        return disk.deviceID == device;
    });
    if (found == disks.end())
        return cliError(CliDeviceProblem, "no such disk " + device);
    // Copied because `Smart::attributes` fills `smartInfo` in place.
    DiskRecord disk = *found;
    Smart smart;
    // Fails when S.M.A.R.T. is marked unavailable or the attribute read fails.
    if (!disk.smartAvailable || !smart.attributes(disk.smartInfo))
        return cliError(CliDeviceProblem, "no S.M.A.R.T. access to " + device);
    QJsonObject test;
    // Any value other than "long" selects the short test.
    if (!testType.isEmpty())
        test =
            runSelfTest(disk, testType == QLatin1String("long") ? ZelTest::Long : ZelTest::Short);
    // The assessment is computed from the attributes read before any test ran.
    const int assessment = smart.selfAssessment(disk.smartInfo);
    if (json)
        std::printf("%s", QJsonDocument(smartJson(disk, assessment, test)).toJson().constData());
    else
        printSmart(disk, assessment, test);
    // Any status other than a pass counts as a failure, including not started and not supported.
    const bool testFailed =
        !test.isEmpty() && test.value(QStringLiteral("status")).toInt() != int(ZelTest::TestPass);
    return assessment == Smart::AssessmentGood && !testFailed ? CliDone : CliFailed;
}
