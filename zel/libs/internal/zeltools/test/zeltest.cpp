#include "zeltest.h"

#include "logger.h"

#include <algorithm>

namespace {
// A self-test status code in the high nibble of 0xF_ means "in progress".
constexpr int InProgress = 0xF0;
// The status is read on every fifth one-second pass.
constexpr int PollEvery = 5;
// The time limit is three times the drive's own estimate.
constexpr int SecondsPerEstimatedMinute = 180;
} // namespace

ZelTest::ZelTest(SmartPlatform &platform, QObject *parent)
    : ZelTask(parent)
    , m_platform(platform)
    , m_sleep([] { QThread::sleep(1); }) {}

ZelTest::~ZelTest() {
    ZelTask::stop(true);
}

void ZelTest::prepare(const DiskRecord &disk, Type type) {
    m_devicePath = disk.deviceID;
    m_info = disk.smartInfo;
    m_type = type;
}

void ZelTest::stop(bool force) {
    m_stopRequested = true;
    if (Smart(m_platform).abortSelfTest(m_info))
        ZEL_LOG_INFO(QStringLiteral("S.M.A.R.T abort test successed!"));
    ZelTask::stop(force);
}

int ZelTest::runTask() {
    ZEL_LOG_INFO(QStringLiteral("Disk %1, Device: %2, S.M.A.R.T: %3")
                     .arg(m_devicePath, m_info.devicePath)
                     .arg(m_info.transport));
    if (!m_info.smartSupported)
        return ResultNotSupported;
    m_stopRequested = false;
    m_timedOut = false;
    emit testStatusChanged(TestRunning, StatusNone);

    Smart smart(m_platform);
    const int subcommand = m_type == Long ? Smart::ExtendedSelfTest : Smart::ShortSelfTest;
    if (!smart.startSelfTest(m_info, subcommand)) {
        ZEL_LOG_ERROR(QStringLiteral("S.M.A.R.T test error"));
        ZEL_LOG_ERROR(QStringLiteral("Device returned: %1").arg(smart.testStatus(m_info)));
        emit testStatusChanged(TestFail, StatusNone);
        return ResultNotStarted;
    }
    const int minutes = m_type == Long ? m_info.extendedTestMinutes : m_info.shortTestMinutes;
    emit estimatedTimeChanged(minutes);
    const int status = pollUntilDone(smart, minutes);

    Verdict verdict{TestAborted, StatusAbortedByUser};
    if (m_timedOut && !m_stopRequested)
        verdict = {TestAborted, StatusAbortedByTimeOut};
    else if (!m_stopRequested)
        verdict = decide(status >> 4, [&] { return smart.selfAssessment(m_info); });
    emit testStatusChanged(verdict.status, verdict.message);
    return 0;
}

// Polls the status byte until the test ends, a stop is asked for or the time
// limit passes; returns the last status byte read.
int ZelTest::pollUntilDone(Smart &smart, int minutes) {
    const int limit = minutes * SecondsPerEstimatedMinute;
    int status = InProgress;
    for (int second = 0; status >= InProgress && !m_stopRequested && !m_timedOut;) {
        m_sleep();
        if (second % PollEvery == 0) {
            status = smart.testStatus(m_info);
            // 253 and 255 are failed reads, not a remaining-work figure.
            if (status != Smart::StatusCannotRead && status != Smart::StatusCannotOpen)
                setProgress(float(10 - std::min(status & 0x0F, 10)) / 10.0f);
        }
        ++second;
        // A drive that reports 0 minutes is not timed out once it is done.
        if (second >= limit && status >= InProgress)
            m_timedOut = true;
    }
    return status;
}

ZelTest::Verdict ZelTest::decide(int code, const std::function<int()> &assessment) {
    switch (code) {
    case 0:
        switch (assessment()) {
        case Smart::AssessmentGood:
            return {TestPass, StatusNone};
        case Smart::AssessmentUnknown:
            return {TestAttention, StatusNone};
        default:
            return {TestFail, StatusNone};
        }
    case 1:
        return {TestAborted, StatusAbortedByUser};
    case 2:
        return {TestAborted, StatusAbortedByDisk};
    case 3:
        return {TestAborted, StatusFatalError};
    case 4:
        return {TestAttention, StatusUnknownElementFail};
    case 5:
        return {TestAttention, StatusElectricalElementFail};
    case 6:
        return {TestFail, StatusServoFail};
    case 7:
        return {TestAttention, StatusReadElementFail};
    case 8:
        return {TestFail, StatusDiskDamage};
    default:
        return {TestAttention, StatusUnknown};
    }
}
