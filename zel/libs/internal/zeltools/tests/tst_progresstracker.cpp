/*
 * Checks ProgressTracker against FakeTask, a task whose progress, processed bytes and activity the
 * test sets directly, by calling the tracker's progressTick and elapsedTick slots by hand instead
 * of letting its timers run. Each elapsed tick counts one second, as the remaining test shows with
 * elapsed equal to seconds times 1000. Each progress tick reads the task's progress and counts
 * toward the not-responding timeout. The tracker's two timers are found among its children by
 * their 100 and 1000 ms intervals, which lets tests check when tracking starts and stops. Data
 * rows cover the remaining-time estimate, clamping of progress, the stall report, pausing, and
 * reset.
 */
#include "task/progresstracker.h"
#include "task/zeltask.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <climits>
#include <limits>
#include <memory>

namespace {

// A task that never runs: the test sets its progress and activity directly.
class FakeTask : public ZelTask {
public:
    // Exposes the protected setter so a test can move the task's progress without running it.
    void setFakeProgress(float progress) { setProgress(progress); }
    // Processed bytes alone must also count as movement for the stall countdown.
    void setFakeBytes(qint64 bytes) { setProcessedBytes(bytes); }
    bool isActive() const override { return active; }

    bool active = true;
};

// The timer slots are driven by hand, so that nothing depends on wall time.
void tick(ProgressTracker &tracker, const char *slot, int times = 1) {
    // invokeMethod fails for a slot the tracker lacks; QVERIFY then records the failure.
    for (int i = 0; i < times; ++i)
        QVERIFY(QMetaObject::invokeMethod(&tracker, slot));
}

void progressTicks(ProgressTracker &tracker, int times = 1) {
    tick(tracker, "progressTick", times);
}

void elapsedTicks(ProgressTracker &tracker, int times = 1) {
    tick(tracker, "elapsedTick", times);
}

// Null if no child timer has that interval; timersActive and timersStopped dereference it without
// a check.
QTimer *timerWithInterval(ProgressTracker &tracker, int interval) {
    for (QTimer *timer : tracker.findChildren<QTimer *>()) {
        if (timer->interval() == interval)
            return timer;
    }
    return nullptr;
}

bool timersActive(ProgressTracker &tracker) {
    return timerWithInterval(tracker, 100)->isActive() &&
           timerWithInterval(tracker, 1000)->isActive();
}

bool timersStopped(ProgressTracker &tracker) {
    return !timerWithInterval(tracker, 100)->isActive() &&
           !timerWithInterval(tracker, 1000)->isActive();
}

} // namespace

class tst_ProgressTracker : public QObject {
    Q_OBJECT

private slots:
    void remaining_data();
    void remaining();
    void initialRemaining_data();
    void initialRemaining();
    void setProgress_data();
    void setProgress();
    void notResponding_data();
    void notResponding();
    void nothingMovesWhilePaused();
    void timers();
    void timersStopWhenTheTaskIsGone();
    void resetRestoresDefaults();
};

void tst_ProgressTracker::remaining_data() {
    QTest::addColumn<float>("minimumProgress");
    QTest::addColumn<int>("initialRemaining");
    QTest::addColumn<int>("elapsedSeconds");
    QTest::addColumn<float>("progress");
    QTest::addColumn<int>("remaining");

    // Up to the minimum progress the tracker uses initialRemaining less the time elapsed: 100000 -
    // 5000 = 95000.
    QTest::newRow("below the minimum: the model's estimate")
        << 0.001f << 100000 << 5 << 0.0005f << 95000;
    QTest::newRow("at the minimum: the model's estimate")
        << 0.001f << 100000 << 5 << 0.001f << 95000;
    // 60000 ms elapsed at 0.5 done leaves 60000 * 0.5 / 0.5 = 60000 ms.
    QTest::newRow("half done after 60 s") << 0.001f << 100000 << 60 << 0.5f << 60000;
    // 60000 ms at 0.25 done leaves 60000 * 0.75 / 0.25 = 180000 ms.
    QTest::newRow("a quarter done after 60 s") << 0.0f << 0 << 60 << 0.25f << 180000;
    QTest::newRow("done") << 0.001f << 100000 << 60 << 1.0f << 0;
    QTest::newRow("estimate truncates to 0") << 0.0f << 0 << 3 << 0.0f << 0;
    QTest::newRow("nothing elapsed yet") << 0.0f << 50000 << 0 << 0.5f << 0;
    // 10000 - 30000 would be negative, so the remaining time is 0.
    QTest::newRow("model's estimate overrun") << 0.1f << 10000 << 30 << 0.05f << 0;
    // The cap keeps elapsed plus remaining within INT_MAX: 60000 + (INT_MAX - 60000).
    QTest::newRow("tiny progress is capped") << 0.0f << 0 << 60 << 1e-6f << INT_MAX - 60000;
    QTest::newRow("minimum above 1 counts as 0") << 1.5f << 100000 << 60 << 0.5f << 60000;
    QTest::newRow("NaN minimum counts as 0")
        << std::numeric_limits<float>::quiet_NaN() << 100000 << 60 << 0.5f << 60000;
}

void tst_ProgressTracker::remaining() {
    QFETCH(float, minimumProgress);
    QFETCH(int, initialRemaining);
    QFETCH(int, elapsedSeconds);
    QFETCH(float, progress);
    QFETCH(int, remaining);

    FakeTask task;
    ProgressTracker tracker;
    tracker.setTask(&task);
    tracker.setMinimumProgress(minimumProgress);
    tracker.setInitialRemaining(initialRemaining);
    elapsedTicks(tracker, elapsedSeconds);
    // Ten elapsed ticks must give 10000 ms.
    QCOMPARE(tracker.elapsed(), elapsedSeconds * 1000);

    task.setFakeProgress(progress);
    QSignalSpy changed(&tracker, &ProgressTracker::progressChanged);
    progressTicks(tracker);
    // One progress tick must emit exactly one progressChanged.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tracker.progress(), progress);
    QCOMPARE(tracker.remaining(), remaining);
}

void tst_ProgressTracker::initialRemaining_data() {
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("remaining");

    QTest::newRow("estimate") << 5000 << 5000;
    // A negative estimate is stored as 0.
    QTest::newRow("negative becomes 0") << -5 << 0;
}

void tst_ProgressTracker::initialRemaining() {
    QFETCH(int, ms);
    QFETCH(int, remaining);

    ProgressTracker tracker;
    tracker.setInitialRemaining(ms);
    QCOMPARE(tracker.remaining(), remaining);
}

void tst_ProgressTracker::setProgress_data() {
    QTest::addColumn<float>("input");
    QTest::addColumn<float>("stored");

    QTest::newRow("in range") << 0.25f << 0.25f;
    QTest::newRow("zero") << 0.0f << 0.0f;
    QTest::newRow("one") << 1.0f << 1.0f;
    // Out-of-range and NaN input are all stored as 0, and progressChanged still fires once.
    QTest::newRow("above one") << 1.5f << 0.0f;
    QTest::newRow("negative") << -0.25f << 0.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
}

void tst_ProgressTracker::setProgress() {
    QFETCH(float, input);
    QFETCH(float, stored);

    ProgressTracker tracker;
    QSignalSpy changed(&tracker, &ProgressTracker::progressChanged);
    tracker.setProgress(input);
    QCOMPARE(tracker.progress(), stored);
    QCOMPARE(changed.count(), 1);
}

void tst_ProgressTracker::notResponding_data() {
    QTest::addColumn<int>("timeoutSeconds");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("moveAtTick"); // -1: the progress never moves
    QTest::addColumn<int>("reports");
    // What moves at moveAtTick: the progress, or only the bytes the task
    // moved (a long copy of one file).
    QTest::addColumn<bool>("onlyBytesMove");

    // With a one-second timeout, 10 progress ticks trigger a report and 9 do not, so one second
    // equals 10 ticks.
    QTest::newRow("stalled for the whole timeout") << 1 << true << false << 10 << -1 << 1 << false;
    QTest::newRow("one tick short") << 1 << true << false << 9 << -1 << 0 << false;
    QTest::newRow("reported once") << 1 << true << false << 50 << -1 << 1 << false;
    // Moving at tick 9 restarts the count; ticks 10 to 18 are 9 ticks, one short, and 20 ticks
    // reach 10.
    QTest::newRow("a move restarts the countdown") << 1 << true << false << 19 << 9 << 0 << false;
    QTest::newRow("stalled for the timeout after a move")
        << 1 << true << false << 20 << 9 << 1 << false;
    // 18000 ticks at 10 per second make the default timeout 1800 seconds.
    QTest::newRow("default timeout") << -1 << true << false << 18000 << -1 << 1 << false;
    QTest::newRow("default timeout, one tick short")
        << -1 << true << false << 17999 << -1 << 0 << false;
    // A timeout of 0 turns the report off.
    QTest::newRow("zero timeout never fires") << 0 << true << false << 50 << -1 << 0 << false;
    QTest::newRow("inactive task") << 1 << false << false << 10 << -1 << 0 << false;
    QTest::newRow("paused") << 1 << true << true << 10 << -1 << 0 << false;
    QTest::newRow("moving bytes restart the countdown")
        << 1 << true << false << 19 << 9 << 0 << true;
    QTest::newRow("stalled for the timeout after bytes moved")
        << 1 << true << false << 20 << 9 << 1 << true;
}

void tst_ProgressTracker::notResponding() {
    QFETCH(int, timeoutSeconds);
    QFETCH(bool, active);
    QFETCH(bool, paused);
    QFETCH(int, ticks);
    QFETCH(int, moveAtTick);
    QFETCH(int, reports);
    QFETCH(bool, onlyBytesMove);

    FakeTask task;
    task.active = active;
    ProgressTracker tracker;
    tracker.setTask(&task);
    tracker.setNotRespondingTimeout(timeoutSeconds);
    if (paused)
        tracker.pause();

    QSignalSpy notResponding(&tracker, &ProgressTracker::taskNotResponding);
    for (int i = 0; i < ticks; ++i) {
        // Bytes moving without progress must restart the countdown too.
        if (i == moveAtTick && onlyBytesMove)
            task.setFakeBytes(4096);
        else if (i == moveAtTick)
            task.setFakeProgress(0.5f);
        progressTicks(tracker);
    }
    QCOMPARE(notResponding.count(), reports);
}

void tst_ProgressTracker::nothingMovesWhilePaused() {
    FakeTask task;
    ProgressTracker tracker;
    tracker.setTask(&task);
    tracker.setInitialRemaining(10000);
    task.setFakeProgress(0.5f);
    tracker.pause();

    QSignalSpy progressChanged(&tracker, &ProgressTracker::progressChanged);
    QSignalSpy elapsedChanged(&tracker, &ProgressTracker::elapsedTimeChanged);
    // While paused, ticks change neither progress nor elapsed time and emit no signal.
    progressTicks(tracker, 3);
    elapsedTicks(tracker, 3);
    QCOMPARE(tracker.progress(), 0.0f);
    QCOMPARE(tracker.elapsed(), 0);
    QCOMPARE(tracker.remaining(), 10000);
    QCOMPARE(progressChanged.count(), 0);
    QCOMPARE(elapsedChanged.count(), 0);

    // After resume one tick of each kind picks up the task's 0.5 progress and one second.
    tracker.resume();
    elapsedTicks(tracker);
    progressTicks(tracker);
    QCOMPARE(tracker.elapsed(), 1000);
    QCOMPARE(tracker.progress(), 0.5f);
    QCOMPARE(elapsedChanged.count(), 1);
    QCOMPARE(progressChanged.count(), 1);
}

void tst_ProgressTracker::timers() {
    FakeTask task;
    ProgressTracker tracker;
    QVERIFY(timerWithInterval(tracker, 100));
    QVERIFY(timerWithInterval(tracker, 1000));

    // start without a task leaves both timers stopped.
    tracker.start(); // no task: nothing to track
    QVERIFY(timersStopped(tracker));

    tracker.setTask(&task);
    tracker.setInitialRemaining(5000);
    tracker.start();
    QVERIFY(timersActive(tracker));
    tracker.stop();
    QVERIFY(timersStopped(tracker));
    // stop sets the remaining time to 0, even with the 5000 ms estimate set before.
    QCOMPARE(tracker.remaining(), 0);

    tracker.start();
    task.setFakeProgress(1.0f);
    // A progress tick that reads 1.0 stops both timers.
    progressTicks(tracker);
    QVERIFY(timersStopped(tracker));
}

void tst_ProgressTracker::timersStopWhenTheTaskIsGone() {
    ProgressTracker tracker;
    auto task = std::make_unique<FakeTask>();
    tracker.setTask(task.get());
    tracker.start();
    QVERIFY(timersActive(tracker));
    // Destroys the task while the tracker still tracks it.
    task.reset();

    QSignalSpy elapsedChanged(&tracker, &ProgressTracker::elapsedTimeChanged);
    elapsedTicks(tracker);
    // The next elapsed tick stops the timers and emits nothing, since there is no task left.
    QVERIFY(timersStopped(tracker));
    QCOMPARE(elapsedChanged.count(), 0);
}

void tst_ProgressTracker::resetRestoresDefaults() {
    FakeTask task;
    ProgressTracker tracker;
    tracker.setTask(&task);
    tracker.setInitialRemaining(5000);
    tracker.setNotRespondingTimeout(1);
    elapsedTicks(tracker, 2);
    tracker.setProgress(0.5f);
    tracker.pause();

    // reset clears progress, elapsed time and the remaining estimate, and ends the pause.
    tracker.reset();
    QCOMPARE(tracker.progress(), 0.0f);
    QCOMPARE(tracker.elapsed(), 0);
    QCOMPARE(tracker.remaining(), 0);

    // Not paused, and back to the default not-responding timeout.
    QSignalSpy notResponding(&tracker, &ProgressTracker::taskNotResponding);
    // The task is set again after the reset.
    tracker.setTask(&task);
    // Ten ticks would fire a one-second timeout; none fires, so reset restored the longer default.
    progressTicks(tracker, 10);
    elapsedTicks(tracker);
    QCOMPARE(tracker.elapsed(), 1000);
    QCOMPARE(notResponding.count(), 0);
}

QTEST_GUILESS_MAIN(tst_ProgressTracker)
#include "tst_progresstracker.moc"
