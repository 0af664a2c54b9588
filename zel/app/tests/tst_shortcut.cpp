/*
 * Exercises Shortcut through Qt's test framework: key assignment from text or a QKeySequence,
 * activation counting over synthetic key events, and whether the shortcut lets events pass on to
 * their target. setKey rows check that keyChanged fires only when the stored sequence really
 * differs. Activation rows describe each event as a small variant list that activation() unpacks
 * into a QKeyEvent. The expected counts treat auto-repeated presses as one activation and require
 * the modifiers to match exactly.
 */
#include "shortcut.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

class tst_Shortcut : public QObject {
    Q_OBJECT
private slots:
    void setKey_data();
    void setKey();
    void activation_data();
    void activation();
    void eventsAreNotConsumed();
};

void tst_Shortcut::setKey_data() {
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<int>("changes");
    // Text and an equal QKeySequence count as one change, so keyChanged depends on the resulting
    // sequence, not on the type the QVariant carries.
    QTest::newRow("text, then the same sequence")
        << QVariant(QStringLiteral("Alt+K")) << QVariant(QKeySequence(Qt::ALT | Qt::Key_K)) << 1;
    QTest::newRow("two different keys")
        << QVariant(QStringLiteral("0")) << QVariant(QStringLiteral("Ctrl+S")) << 2;
}

void tst_Shortcut::setKey() {
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(int, changes);
    Shortcut shortcut;
    // The spy is attached before both calls, so the first setKey away from the empty default is
    // counted too; that is why the rows expect 1 and 2 rather than 0 and 1.
    QSignalSpy changed(&shortcut, &Shortcut::keyChanged);
    shortcut.setKey(first);
    shortcut.setKey(second);
    QCOMPARE(changed.size(), changes);
    QCOMPARE(shortcut.key().value<QKeySequence>(), second.value<QKeySequence>());
}

void tst_Shortcut::activation_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantList>("steps"); // [press?, key, modifiers, autoRepeat] per event
    QTest::addColumn<int>("activations");
    // Each event is packed into a QVariantList because the column holds variants; modifiers travel
    // as a plain int and are turned back into Qt::KeyboardModifiers in activation().
    const auto step = [](bool press, int key, int modifiers = 0, bool repeat = false) {
        return QVariant(QVariantList{press, key, modifiers, repeat});
    };
    const int alt = Qt::AltModifier;
    QTest::newRow("press and release")
        << "Alt+K" << QVariantList{step(true, Qt::Key_K, alt), step(false, Qt::Key_K, alt)} << 1;
    // Holding a key under X11 gives release/press pairs flagged as auto-repeat, with only the
    // first press and the last release unflagged; one activation is expected, so repeats never
    // trigger again.
    QTest::newRow("held with X11 auto-repeat")
        << "Alt+K"
        << QVariantList{step(true, Qt::Key_K, alt),       step(false, Qt::Key_K, alt, true),
                        step(true, Qt::Key_K, alt, true), step(false, Qt::Key_K, alt, true),
                        step(true, Qt::Key_K, alt, true), step(false, Qt::Key_K, alt)}
        << 1;
    QTest::newRow("held without releases")
        << "0"
        << QVariantList{step(true, Qt::Key_0), step(true, Qt::Key_0, 0, true),
                        step(true, Qt::Key_0, 0, true)}
        << 1;
    // Two presses with real releases between them activate twice, so a non-repeat release lets the
    // shortcut fire again.
    QTest::newRow("pressed twice") << "0"
                                   << QVariantList{step(true, Qt::Key_0), step(false, Qt::Key_0),
                                                   step(true, Qt::Key_0), step(false, Qt::Key_0)}
                                   << 2;
    // Pressing the Alt key itself, even with the Alt modifier held, is not Alt+K.
    QTest::newRow("modifier alone") << "Alt+K" << QVariantList{step(true, Qt::Key_Alt, alt)} << 0;
    // K with Ctrl instead of Alt must not match, so the modifiers are compared exactly.
    QTest::newRow("other modifiers")
        << "Alt+K" << QVariantList{step(true, Qt::Key_K, int(Qt::ControlModifier))} << 0;
    QTest::newRow("no key set") << "" << QVariantList{step(true, Qt::Key_K)} << 0;
}

void tst_Shortcut::activation() {
    QFETCH(QString, key);
    QFETCH(QVariantList, steps);
    QFETCH(int, activations);
    Shortcut shortcut;
    shortcut.setKey(key);
    QSignalSpy activated(&shortcut, &Shortcut::activated);
    // The events go to a bare QObject the shortcut is never told about, so the expected counts
    // rely on Shortcut seeing key events sent to any object in the application.
    QObject target;
    for (const QVariant &s : steps) {
        const QVariantList e = s.toList();
        QKeyEvent event(e[0].toBool() ? QEvent::KeyPress : QEvent::KeyRelease, e[1].toInt(),
                        Qt::KeyboardModifiers(e[2].toInt()), QString(), e[3].toBool());
        // sendEvent delivers synchronously, so every activation has been counted by the time of
        // the final compare.
        QCoreApplication::sendEvent(&target, &event);
    }
    QCOMPARE(activated.size(), activations);
}

class KeyCounter : public QObject {
public:
    int presses = 0;

protected:
    // Counts presses that reach this object and then lets QObject handle the event as usual, which
    // makes delivery visible to the test.
    bool event(QEvent *event) override {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return QObject::event(event);
    }
};

void tst_Shortcut::eventsAreNotConsumed() {
    Shortcut shortcut;
    shortcut.setKey(QStringLiteral("Alt+K"));
    QSignalSpy activated(&shortcut, &Shortcut::activated);
    KeyCounter target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::AltModifier);
    QCoreApplication::sendEvent(&target, &press);
    // Both checks must hold at once: the shortcut activates and the target still receives the same
    // press, so activation does not consume the event.
    QCOMPARE(activated.size(), 1);
    QCOMPARE(target.presses, 1);
}

QTEST_MAIN(tst_Shortcut)
#include "tst_shortcut.moc"
