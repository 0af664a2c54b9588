// The progress line of zel-cli: the bar, the percentage and the time left on
// a terminal; plain lines, one per whole percentage, elsewhere.
#include "progressline.h"

#include <QTest>

#include <cstdio>

// Checks the static text builders with fixed elapsed times, so no result depends on the clock, and
// checks the plain-line path against an in-memory stream.
class tst_ProgressLine : public QObject {
    Q_OBJECT
private slots:
    void terminalText_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QByteArray>("text");
        // At 0 nothing is filled and no time left is shown, because the fraction is below the
        // minimum.
        QTest::newRow("start") << 0.0 << qint64(0)
                               << QByteArray("scanning [..............................]   0.0 %"
                                             "  (3 files)");
        // Half done, but 2000 ms is under the 3000 ms minimum, so no estimate appears.
        QTest::newRow("too early to tell")
            << 0.5 << qint64(2000)
            << QByteArray("scanning [###############...............]  50.0 %  (3 files)");
        // 600000 ms * 0.5 / 0.5 is 600 s left, and (600 + 30) / 60 gives 10 min.
        QTest::newRow("half in ten minutes")
            << 0.5 << qint64(600000)
            << QByteArray("scanning [###############...............]  50.0 %  about 10 min left"
                          "  (3 files)");
        // At 1.0 the bar is full and the time left is omitted, even though 600000 ms would allow
        // an estimate.
        QTest::newRow("done") << 1.0 << qint64(600000)
                              << QByteArray("scanning [##############################] 100.0 %"
                                            "  (3 files)");
    }
    void terminalText() {
        QFETCH(double, fraction);
        QFETCH(qint64, elapsedMs);
        QFETCH(QByteArray, text);
        // Every row uses the same job name and detail, so only the bar, the percentage and the
        // time left vary.
        QCOMPARE(ProgressLine::terminalText("scanning", fraction, elapsedMs, "3 files"), text);
    }

    void timeLeft_data() {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QByteArray>("text");
        // The elapsed time is ample, but a fraction of 0 is below the minimum fraction.
        QTest::newRow("nothing done yet") << 0.0 << qint64(60000) << QByteArray();
        // 90000 * 0.1 / 0.9 gives 10000 ms, which is 10 s and so under a minute.
        QTest::newRow("seconds") << 0.9 << qint64(90000) << QByteArray("less than a minute left");
        // 50000 * 0.75 / 0.25 gives 150 s, which rounds to (150 + 30) / 60 = 3 min.
        QTest::newRow("minutes rounded") << 0.25 << qint64(50000) << QByteArray("about 3 min left");
        // 900000 * 0.9 / 0.1 gives 8100 s, which rounds to 135 min and is shown as 2 h 15.
        QTest::newRow("hours") << 0.1 << qint64(900000) << QByteArray("about 2 h 15 min left");
    }
    void timeLeft() {
        QFETCH(double, fraction);
        QFETCH(qint64, elapsedMs);
        QFETCH(QByteArray, text);
        QCOMPARE(ProgressLine::timeLeft(fraction, elapsedMs), text);
    }

    // Off a terminal a line is written only when the whole percentage
    // changes, and the last one always.
    void plainLines() {
        char *buffer = nullptr;
        size_t size = 0;
        // `open_memstream` collects everything written into a growing buffer; `buffer` and `size`
        // are read once the stream is closed.
        std::FILE *stream = open_memstream(&buffer, &size);
        QVERIFY(stream);
        {
            // Passing false forces plain lines whatever the stream is. The inner scope ends the
            // line before the stream is closed.
            ProgressLine line("erasing", stream, false);
            // The percentages are 0 (written), 0 and 0 (skipped), 1 (written), 50 (written) and 50
            // (skipped). `finish` then writes again despite the repeat, and without a detail.
            for (double fraction : {0.0, 0.001, 0.004, 0.011, 0.5, 0.5})
                line.update(fraction, "pass 1");
            line.finish(0.5);
        }
        // Closing the stream fixes `buffer` and `size` for the read below.
        std::fclose(stream);
        const QByteArray text(buffer, int(size));
        std::free(buffer);
        QCOMPARE(text, QByteArray("erasing: 0.0 %  (pass 1)\n"
                                  "erasing: 1.1 %  (pass 1)\n"
                                  "erasing: 50.0 %  (pass 1)\n"
                                  "erasing: 50.0 %\n"));
    }
};

QTEST_APPLESS_MAIN(tst_ProgressLine)
#include "tst_progressline.moc"
