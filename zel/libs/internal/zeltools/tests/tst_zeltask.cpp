#include "task/zeltask.h"

#include <QSemaphore>
#include <QTest>

#include <atomic>

namespace {

constexpr int StoppedCode = -17;
constexpr int BoundaryTimeout = 10000; // ms; only reached when the task is stuck

// Works through a number of units, each let through by the test with
// allow(), and honours pause and stop at every unit boundary.
class StepTask : public ZelTask {
public:
    explicit StepTask(int units, int result = 0)
        : m_units(units)
        , m_result(result) {
        connect(
            this, &QThread::finished, this,
            [this] { m_ends.fetch_add(1, std::memory_order_release); }, Qt::DirectConnection);
    }
    ~StepTask() override {
        stop(true);
        waitForEnd();
    }

    // Waits until the thread has ended. The acquire pairs with the release
    // at QThread::finished: ThreadSanitizer does not see the lock inside
    // QThread::wait, which lives in the uninstrumented Qt library.
    bool waitForEnd() {
        const bool ended = wait();
        m_ends.load(std::memory_order_acquire);
        return ended;
    }

    void allow(int units) { m_go.release(units); }
    // True once the task has reached the next unit boundary.
    bool reachBoundary() { return m_boundary.tryAcquire(1, BoundaryTimeout); }

    std::atomic<int> runs = 0;
    std::atomic<int> unitsDone = 0;
    std::atomic<float> progressAtStart = -1.0f;

protected:
    int runTask() override {
        ++runs;
        progressAtStart = progress();
        for (int unit = 0; unit < m_units; ++unit) {
            m_boundary.release();
            waitWhilePaused();
            if (!isActive())
                return StoppedCode;
            while (!m_go.tryAcquire(1, 5)) {
                if (!isActive())
                    return StoppedCode;
            }
            ++unitsDone;
            setProgress(float(unit + 1) / float(m_units));
        }
        return m_result;
    }

private:
    const int m_units;
    const int m_result;
    QSemaphore m_go;
    QSemaphore m_boundary;
    std::atomic<int> m_ends = 0;
};

// Counts the emissions of a signal and keeps the last code it carried. The
// caller's thread and the task's thread may emit at the same time, which
// QSignalSpy does not allow. Declared before the task, so it outlives the
// connection.
struct SignalCount {
    std::atomic<int> count = 0;
    std::atomic<int> lastCode = 0;
};

void countStateChanges(ZelTask &task, SignalCount &changes) {
    QObject::connect(
        &task, &ZelTask::stateChanged, &task, [&changes] { ++changes.count; },
        Qt::DirectConnection);
}

void countFinishes(ZelTask &task, SignalCount &finishes) {
    QObject::connect(
        &task, &ZelTask::taskFinished, &task,
        [&finishes](int code) {
            finishes.lastCode = code;
            ++finishes.count;
        },
        Qt::DirectConnection);
}

} // namespace

class tst_ZelTask : public QObject {
    Q_OBJECT

private slots:
    void finishes_data();
    void finishes();
    void startWhileActiveDoesNothing();
    void startAfterFinishRunsAgainFromZero();
    void stop_data();
    void stop();
    void pauseHoldsTheTaskUntilResumed();
    void movesOutsideTheTableAreIgnored_data();
    void movesOutsideTheTableAreIgnored();
};

void tst_ZelTask::finishes_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<ZelTask::TaskState>("finalState");

    QTest::newRow("success leaves it idle") << 0 << ZelTask::Idle;
    QTest::newRow("a failure code leaves it stopped") << -5 << ZelTask::Stopped;
}

void tst_ZelTask::finishes() {
    QFETCH(int, result);
    QFETCH(ZelTask::TaskState, finalState);

    SignalCount finished;
    SignalCount stateChanges;
    StepTask task(2, result);
    countFinishes(task, finished);
    countStateChanges(task, stateChanges);
    task.start();
    QVERIFY(task.isActive());
    task.allow(2);
    QVERIFY(task.waitForEnd());

    QCOMPARE(task.state(), finalState);
    QVERIFY(!task.isActive());
    QCOMPARE(task.progress(), 1.0f);
    QCOMPARE(finished.count.load(), 1);
    QCOMPARE(finished.lastCode.load(), result);
    QCOMPARE(stateChanges.count.load(), 2); // to Running, then to the final state
}

void tst_ZelTask::startWhileActiveDoesNothing() {
    SignalCount finished;
    StepTask task(1);
    countFinishes(task, finished);
    task.start();
    task.start(); // before the thread has begun
    QVERIFY(task.reachBoundary());
    task.start();
    task.allow(1);
    QVERIFY(task.waitForEnd());

    QCOMPARE(task.runs.load(), 1);
    QCOMPARE(finished.count.load(), 1);
}

void tst_ZelTask::startAfterFinishRunsAgainFromZero() {
    SignalCount finished;
    StepTask task(1);
    countFinishes(task, finished);
    task.start();
    task.allow(1);
    while (task.isActive())
        QThread::yieldCurrentThread();
    QCOMPARE(task.progress(), 1.0f);

    // The first run may still be leaving its thread: start waits for it.
    task.start();
    QCOMPARE(task.progress(), 0.0f);
    task.allow(1);
    QVERIFY(task.waitForEnd());

    QCOMPARE(task.runs.load(), 2);
    QCOMPARE(task.progressAtStart.load(), 0.0f);
    QCOMPARE(task.state(), ZelTask::Idle);
    QCOMPARE(finished.count.load(), 2);
}

enum class StopPoint { BeforeThreadBegins, WhileRunning, WhilePaused };

void tst_ZelTask::stop_data() {
    QTest::addColumn<StopPoint>("point");

    QTest::newRow("before the thread begins") << StopPoint::BeforeThreadBegins;
    QTest::newRow("while running") << StopPoint::WhileRunning;
    QTest::newRow("while paused") << StopPoint::WhilePaused;
}

// stop returns only once the thread has ended, and the task, woken if it
// slept, sees that it is no longer active.
void tst_ZelTask::stop() {
    QFETCH(StopPoint, point);

    SignalCount finished;
    StepTask task(3);
    countFinishes(task, finished);
    task.start();
    if (point != StopPoint::BeforeThreadBegins)
        QVERIFY(task.reachBoundary());
    if (point == StopPoint::WhilePaused) {
        task.pause();
        QVERIFY(task.isPaused());
        QTest::qSleep(20); // lets the task fall asleep; the test holds either way
    }
    task.stop(true);

    QVERIFY(task.isFinished());
    QCOMPARE(task.state(), ZelTask::Stopped);
    QVERIFY(!task.isActive());
    QCOMPARE(task.unitsDone.load(), 0);
    QCOMPARE(finished.count.load(), 1);
    QCOMPARE(finished.lastCode.load(), StoppedCode);
}

void tst_ZelTask::pauseHoldsTheTaskUntilResumed() {
    SignalCount stateChanges;
    StepTask task(3);
    countStateChanges(task, stateChanges);
    task.start();
    QVERIFY(task.reachBoundary());
    task.pause();
    task.allow(3);
    // The unit already past its boundary may finish; the next one waits.
    QTest::qSleep(50);
    QVERIFY(task.unitsDone.load() <= 1);
    QVERIFY(task.isPaused());
    QVERIFY(task.isActive());

    task.resume();
    QVERIFY(task.waitForEnd());
    QCOMPARE(task.unitsDone.load(), 3);
    QCOMPARE(task.state(), ZelTask::Idle);
    QCOMPARE(stateChanges.count.load(), 4); // Running, Paused, Running, Idle
}

enum class Move { Pause, Resume, Stop };

void tst_ZelTask::movesOutsideTheTableAreIgnored_data() {
    QTest::addColumn<Move>("move");
    QTest::addColumn<int>("result");
    QTest::addColumn<ZelTask::TaskState>("state");

    QTest::newRow("pause an idle task") << Move::Pause << 0 << ZelTask::Idle;
    QTest::newRow("resume an idle task") << Move::Resume << 0 << ZelTask::Idle;
    QTest::newRow("stop an idle task") << Move::Stop << 0 << ZelTask::Idle;
    QTest::newRow("pause a failed task") << Move::Pause << -3 << ZelTask::Stopped;
    QTest::newRow("resume a failed task") << Move::Resume << -3 << ZelTask::Stopped;
}

// A finished task is not made active by pause or resume, and can still be
// started.
void tst_ZelTask::movesOutsideTheTableAreIgnored() {
    QFETCH(Move, move);
    QFETCH(int, result);
    QFETCH(ZelTask::TaskState, state);

    SignalCount stateChanges;
    StepTask task(1, result);
    task.start();
    task.allow(1);
    QVERIFY(task.waitForEnd());

    countStateChanges(task, stateChanges);
    switch (move) {
    case Move::Pause:
        task.pause();
        break;
    case Move::Resume:
        task.resume();
        break;
    case Move::Stop:
        task.stop(true);
        break;
    }
    QCOMPARE(task.state(), state);
    QVERIFY(!task.isActive());
    QCOMPARE(stateChanges.count.load(), 0);

    task.start();
    task.allow(1);
    QVERIFY(task.waitForEnd());
    QCOMPARE(task.runs.load(), 2);
}

QTEST_APPLESS_MAIN(tst_ZelTask)
#include "tst_zeltask.moc"
