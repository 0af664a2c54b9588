// The erase method model: pass texts, custom passes, estimates and pass lists.
#include "erase/erasemodel.h"

#include "erase/erasepattern.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(EraseModel::Pattern)

class TestEraseModel : public QObject {
    Q_OBJECT

private slots:
    void namesPasses_data();
    void namesPasses();
    void describesStandardMethods();
    void editsCustomPasses();
    void estimatesTime_data();
    void estimatesTime();
    void buildsPassList_data();
    void buildsPassList();
    void showsItemsAndPendingProgress();
};

void TestEraseModel::namesPasses_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("zero fill") << EraseModel::ZeroFill << QStringList{"zeros"};
    QTest::newRow("random plus zeros")
        << EraseModel::RandomBytesPlusZeroes << QStringList{"random bytes", "zeros"};
    QTest::newRow("alternate plus zeros")
        << EraseModel::AlternateBitPlusZeroes
        << QStringList{"alternate pattern 1", "alternate pattern 2", "zeros"};
    QTest::newRow("double alternate plus random")
        << EraseModel::DoubleAlternateBitPlusRandomBytes
        << QStringList{"alternate pattern 1", "alternate pattern 2", "alternate pattern 1",
                       "alternate pattern 2", "alternate pattern 1", "random bytes"};
    QTest::newRow("customized") << EraseModel::Customized
                                << QStringList{"ones", "AB:CD", "random bytes", "zeros"};
}

void TestEraseModel::namesPasses() {
    QFETCH(EraseModel::Pattern, pattern);
    QFETCH(QStringList, names);

    EraseModel model;
    model.setPattern(pattern);
    model.setCustomPassPattern(QStringLiteral("AB:CD"));
    for (int type : {EraseCustomPass::One, EraseCustomPass::Custom, EraseCustomPass::Random,
                     EraseCustomPass::Zero})
        model.addCustomPass(type);
    for (int pass = 1; pass <= names.size(); ++pass) {
        model.setPassProgress(pass, int(names.size()));
        QCOMPARE(model.currentMethod(), names[pass - 1]);
        QCOMPARE(model.currentPass(), quint8(pass));
        QCOMPARE(model.statusMessage(), QStringLiteral("Pass %1/%2: ").arg(pass).arg(names.size()));
    }
    QCOMPARE(model.totalPasses(), quint8(names.size()));
    if (pattern == EraseModel::Customized)
        QCOMPARE(model.customPassType(), EraseCustomPass::Zero);
}

void TestEraseModel::describesStandardMethods() {
    EraseModel model;
    QCOMPARE(model.patternName(EraseModel::AlternateBitPlusZeroes),
             QStringLiteral("Alternate bit patterns plus zeros (3 passes)"));
    QCOMPARE(model.patternDescription(EraseModel::ZeroFill),
             QStringLiteral("Fills the entire disk with zeros (less secure)"));
    QVERIFY(model.patternName(EraseModel::Customized).isEmpty());
    QVERIFY(model.patternDescription(EraseModel::Pattern(9)).isEmpty());
}

void TestEraseModel::editsCustomPasses() {
    EraseModel model;
    QSignalSpy changed(&model, &EraseModel::customPassesChanged);
    QCOMPARE(model.patternCustomName(), QStringLiteral("Customize erase method"));
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Choose the number of passes, pattern and sequence"));

    model.addCustomPass(EraseCustomPass::Random);
    QCOMPARE(model.patternCustomName(), QStringLiteral("Customized erase method"));
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Overwrite the disk 1 time in personalized sequence"));
    model.addCustomPass(EraseCustomPass::Zero);
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Overwrite the disk 2 times in personalized sequence"));

    model.verifyCustomPass(1, true);
    QVERIFY(model.customPasses().at(1)->verify());
    model.verifyCustomPass(5, true);
    model.removeCustomPass(-1);
    model.removeCustomPass(2);
    QCOMPARE(model.customPasses().size(), 2);
    model.removeCustomPass(0);
    QCOMPARE(model.customPasses().size(), 1);
    QCOMPARE(model.customPasses().first()->type(), EraseCustomPass::Zero);
    QCOMPARE(changed.size(), 4);
}

void TestEraseModel::estimatesTime_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero fill") << EraseModel::ZeroFill << 7 * 1000;
    QTest::newRow("random plus zeros") << EraseModel::RandomBytesPlusZeroes << 7 * 1000 * 2;
    QTest::newRow("alternate") << EraseModel::AlternateBitPlusZeroes << 7 * 1000 * 3;
    QTest::newRow("double alternate")
        << EraseModel::DoubleAlternateBitPlusRandomBytes << 7 * 1000 * 6;
    // Three passes, one of them read back.
    QTest::newRow("custom") << EraseModel::Customized << 7 * 1000 * 4;
}

void TestEraseModel::estimatesTime() {
    QFETCH(EraseModel::Pattern, pattern);
    QFETCH(int, expected);

    EraseModel model;
    model.setPattern(pattern);
    model.setEstimationTime(7);
    for (int i = 0; i < 3; ++i)
        model.addCustomPass(EraseCustomPass::Zero);
    model.verifyCustomPass(2, true);
    QCOMPARE(model.estimatedTime(), expected);
}

void TestEraseModel::buildsPassList_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<QList<int>>("fills");
    QTest::addColumn<QList<bool>>("verifies");

    QTest::newRow("zero fill") << EraseModel::ZeroFill << QList<int>{FillZero}
                               << QList<bool>{false};
    QTest::newRow("random plus zeros")
        << EraseModel::RandomBytesPlusZeroes << QList<int>{FillRandom, FillZero}
        << QList<bool>{false, false};
    QTest::newRow("alternate") << EraseModel::AlternateBitPlusZeroes
                               << QList<int>{FillAA, Fill55, FillZero}
                               << QList<bool>{false, false, false};
    QTest::newRow("double alternate")
        << EraseModel::DoubleAlternateBitPlusRandomBytes
        << QList<int>{FillAA, Fill55, FillAA, Fill55, FillAA, FillRandom} << QList<bool>(6, false);
    QTest::newRow("custom") << EraseModel::Customized
                            << QList<int>{FillZero, FillRandom, FillCustom, FillFF}
                            << QList<bool>{false, true, false, false};
}

void TestEraseModel::buildsPassList() {
    QFETCH(EraseModel::Pattern, pattern);
    QFETCH(QList<int>, fills);
    QFETCH(QList<bool>, verifies);

    EraseModel model;
    model.setPattern(pattern);
    for (int type : {EraseCustomPass::Zero, EraseCustomPass::Random, EraseCustomPass::Custom,
                     EraseCustomPass::One})
        model.addCustomPass(type);
    model.verifyCustomPass(1, true);
    const QList<ErasePass> passes = model.passes();
    QCOMPARE(passes.size(), fills.size());
    for (int i = 0; i < passes.size(); ++i) {
        QCOMPARE(passes[i].type, fills[i]);
        QCOMPARE(passes[i].verify, verifies[i]);
    }
}

void TestEraseModel::showsItemsAndPendingProgress() {
    EraseModel model;
    model.setFileList({"/a", "/b", "/c"});
    QVERIFY(model.currentEraseInfo().isEmpty());
    model.setMode(EraseModel::Advanced);
    QVERIFY(model.isAdvancedMode());
    QCOMPARE(model.currentEraseInfo(), QStringLiteral("3 items on "));
    model.setCurrentItem(2);
    QCOMPARE(model.statusMessage(), QStringLiteral("Erasing 2/3 items"));
    model.setFileList({"/a"});
    QCOMPARE(model.currentEraseInfo(), QStringLiteral("1 item on "));

    for (float rejected : {0.0f, -0.5f, 1.5f}) {
        model.setPendingProgress(rejected);
        QCOMPARE(model.pendingProgress(), 0.0f);
    }
    model.setPendingProgress(1.0f);
    QCOMPARE(model.pendingProgress(), 1.0f);

    model.reset();
    QCOMPARE(model.pendingProgress(), 0.0f);
    QCOMPARE(model.currentItem(), 0);
    QVERIFY(model.statusMessage().isEmpty());
    QCOMPARE(model.mode(), EraseModel::Advanced);
}

QTEST_GUILESS_MAIN(TestEraseModel)
#include "tst_erasemodel.moc"
