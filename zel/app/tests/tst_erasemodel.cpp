// The erase method model: pass texts, custom passes, estimates and pass lists;
// the custom method and the saved erases through a database in a temporary
// folder, with the disks of a fake inventory.
#include "erase/erasemodel.h"

#include "devices/storagedevices.h"
#include "erase/erasepattern.h"
#include "fakes/fakedevices.h"

#include <QDir>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Registers Pattern as a metatype so QTest::addColumn<EraseModel::Pattern> and QFETCH can carry it
// through the data rows.
Q_DECLARE_METATYPE(EraseModel::Pattern)

namespace {

// Builds the facts of one fake USB removable disk whose device path lies under /nonexistent; index
// 1, for example, gives /nonexistent/disk1. The size of 5000 is the same size saveErases writes
// into its device rows.
DiskFacts diskFacts(const QString &caption, const QString &serial, int index) {
    DiskFacts facts;
    facts.deviceID = QStringLiteral("/nonexistent/disk%1").arg(index);
    facts.caption = caption;
    facts.interfaceType = QStringLiteral("USB");
    facts.status = QStringLiteral("OK");
    facts.serial = serial;
    facts.mediaType = QStringLiteral("Removable Media");
    facts.size = 5000;
    facts.index = index;
    return facts;
}

// Saved erases of the present disk "Disk A": `count` whole-disk erases, plus
// a file erase of it and a whole-disk erase of an absent disk that never count.
bool saveErases(ZelPersistent &persistent, int count) {
    // The inserts run inside withConnection, and the caller's QVERIFY checks the bool that comes
    // back, so a failed insert fails the test before any counting.
    return persistent.withConnection([count](QSqlDatabase &database) {
        QSqlQuery query(database);
        // Device row 'Disk A'/SN1 matches disk 0 of the fake inventory, and 'Gone'/SN9 matches no
        // listed disk. The mode 1 row on disk 1 is what countsPendingErases counts under Advanced;
        // mode 0 rows count under Standard.
        bool saved =
            query.exec("INSERT INTO context_device (model, serial, size) VALUES ('Disk A', 'SN1', "
                       "5000)") &&
            query.exec(
                "INSERT INTO context_device (model, serial, size) VALUES ('Gone', 'SN9', 5000)") &&
            query.exec("INSERT INTO context_erase (diskId, partitionId, mode) VALUES (1, -1, 1)") &&
            query.exec("INSERT INTO context_erase (diskId, partitionId, mode) VALUES (2, -1, 0)");
        // The && short-circuits, so after the first failed insert no more run and the result stays
        // false. A count of 0 adds no row and a count of 2 adds two.
        for (int i = 0; i < count; ++i)
            saved = saved && query.exec("INSERT INTO context_erase (diskId, partitionId, mode) "
                                        "VALUES (1, -1, 0)");
        return saved;
    });
}

} // namespace

// Tests EraseModel in two ways: default-constructed with no database, or built by newModel over
// the fixture's ZelPersistent and StorageDevices. init gives each test a fresh temporary folder, a
// two-disk fake inventory and a database.
class TestEraseModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void namesPasses_data();
    void namesPasses();
    void describesStandardMethods();
    void editsCustomPasses();
    void estimatesTime_data();
    void estimatesTime();
    void buildsPassList_data();
    void buildsPassList();
    void showsItemsAndPendingProgress();
    void keepsCustomMethod();
    void countsPendingErases_data();
    void countsPendingErases();
    void worksWithoutDatabase();

private:
    void openDatabase(const QString &path);
    std::unique_ptr<EraseModel> newModel();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StorageDevices> m_devices;
    std::unique_ptr<ZelPersistent> m_persistent;
};

void TestEraseModel::init() {
    // Each test gets a fresh folder, so it never sees a custom method or an erase saved by an
    // earlier test.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_devices = std::make_unique<StorageDevices>();
    auto inventory = std::make_unique<FakeInventory>();
    inventory->setDisks({diskFacts(QStringLiteral("Disk A"), QStringLiteral("SN1"), 0),
                         diskFacts(QStringLiteral("Disk B"), QStringLiteral("SN2"), 1)});
    // The spy is set up before setDevices so it cannot miss the emission. wait() returns false on
    // timeout, and the QVERIFY then stops init before any model reads an empty list.
    QSignalSpy listed(m_devices.get(), &StorageDevices::driveListChanged);
    m_devices->setDevices(std::make_unique<Devices>(std::move(inventory)));
    QVERIFY(listed.wait());
    // This is the same file name that keepsCustomMethod reopens to read back what it saved.
    openDatabase(m_dir->filePath(QLatin1String(ZelPersistent::FileName)));
}

void TestEraseModel::cleanup() {
    // Teardown runs in reverse order of creation: first the connection, then the devices, and last
    // the folder that holds the database file.
    m_persistent.reset();
    m_devices.reset();
    m_dir.reset();
}

// One connection at a time: the old one goes before the new one opens.
void TestEraseModel::openDatabase(const QString &path) {
    // Without this reset, make_unique would open the new connection while the old one still
    // exists, since the assignment destroys the old object only afterwards.
    m_persistent.reset();
    m_persistent = std::make_unique<ZelPersistent>(path);
}

std::unique_ptr<EraseModel> TestEraseModel::newModel() {
    // The model is built over whatever connection and devices are current. For that reason
    // keepsCustomMethod resets each model before it calls openDatabase.
    return std::make_unique<EraseModel>(*m_persistent, *m_devices);
}

void TestEraseModel::namesPasses_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<QStringList>("names");

    // Each row pairs a standard method with its pass names in order. The Customized row lists the
    // four passes that namesPasses adds, with "AB:CD" as the name of the Custom pass.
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

    // Custom passes are added for every row, but only Customized uses them. ZeroFill still reports
    // a total of 1 pass even with four custom passes present.
    EraseModel model;
    model.setPattern(pattern);
    model.setCustomPassPattern(QStringLiteral("AB:CD"));
    for (int type : {EraseCustomPass::One, EraseCustomPass::Custom, EraseCustomPass::Random,
                     EraseCustomPass::Zero})
        model.addCustomPass(type);
    for (int pass = 1; pass <= names.size(); ++pass) {
        // setPassProgress(pass, total) sets what the getters report. For pass 2 of 4, for example,
        // the status reads "Pass 2/4: ".
        model.setPassProgress(pass, int(names.size()));
        QCOMPARE(model.currentMethod(), names[pass - 1]);
        QCOMPARE(model.currentPass(), quint8(pass));
        QCOMPARE(model.statusMessage(), QStringLiteral("Pass %1/%2: ").arg(pass).arg(names.size()));
    }
    QCOMPARE(model.totalPasses(), quint8(names.size()));
    // The custom pass type follows the last pass added, which is Zero.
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
    // Pattern(9) lies outside the enum, and like Customized it yields empty text.
    QVERIFY(model.patternDescription(EraseModel::Pattern(9)).isEmpty());
}

void TestEraseModel::editsCustomPasses() {
    EraseModel model;
    QSignalSpy changed(&model, &EraseModel::customPassesChanged);
    QCOMPARE(model.patternCustomName(), QStringLiteral("Customize erase method"));
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Choose the number of passes, pattern and sequence"));

    model.addCustomPass(EraseCustomPass::Random);
    // The name and description switch from the "Customize" wording to the "Customized" wording as
    // soon as one pass exists, and the description counts the passes.
    QCOMPARE(model.patternCustomName(), QStringLiteral("Customized erase method"));
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Overwrite the disk 1 time in personalized sequence"));
    model.addCustomPass(EraseCustomPass::Zero);
    QCOMPARE(model.patternCustomDescription(),
             QStringLiteral("Overwrite the disk 2 times in personalized sequence"));

    // Index 1 is the Zero pass added second.
    model.verifyCustomPass(1, true);
    QVERIFY(model.customPasses().at(1)->verify());
    // Indices 5, -1 and 2 name no pass when there are two, so the list still holds 2 passes. Only
    // removing index 0 shortens it, which leaves the Zero pass.
    model.verifyCustomPass(5, true);
    model.removeCustomPass(-1);
    model.removeCustomPass(2);
    QCOMPARE(model.customPasses().size(), 2);
    model.removeCustomPass(0);
    QCOMPARE(model.customPasses().size(), 1);
    QCOMPARE(model.customPasses().first()->type(), EraseCustomPass::Zero);
    // Four customPassesChanged signals are expected over these eight calls, two of which are the
    // adds.
    QCOMPARE(changed.size(), 4);
}

void TestEraseModel::estimatesTime_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<int>("expected");

    // Each expected value is 7 × 1000 × the pass count. For custom that gives 7 × 1000 × (3 + 1) =
    // 28000, because the pass that is read back counts twice.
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
    // Index 2 is the third of the three Zero passes.
    model.verifyCustomPass(2, true);
    QCOMPARE(model.estimatedTime(), expected);
}

void TestEraseModel::buildsPassList_data() {
    QTest::addColumn<EraseModel::Pattern>("pattern");
    QTest::addColumn<QList<int>>("fills");
    QTest::addColumn<QList<bool>>("verifies");

    // The standard methods map to fixed fills. In the custom row, Zero, Random, Custom and One
    // become FillZero, FillRandom, FillCustom and FillFF, with only index 1 verified.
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
    // passes() returns the sequence to run, either the fixed one for the chosen pattern or the
    // custom passes in the order they were added.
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
    // Before setMode(Advanced) the file list shows no erase info.
    QVERIFY(model.currentEraseInfo().isEmpty());
    model.setMode(EraseModel::Advanced);
    QVERIFY(model.isAdvancedMode());
    // The count uses the singular or plural form, and here the text ends after "on ".
    QCOMPARE(model.currentEraseInfo(), QStringLiteral("3 items on "));
    model.setCurrentItem(2);
    QCOMPARE(model.statusMessage(), QStringLiteral("Erasing 2/3 items"));
    model.setFileList({"/a"});
    QCOMPARE(model.currentEraseInfo(), QStringLiteral("1 item on "));

    // After each of 0, -0.5 and 1.5 the value still reads 0, while 1.0 is kept.
    for (float rejected : {0.0f, -0.5f, 1.5f}) {
        model.setPendingProgress(rejected);
        QCOMPARE(model.pendingProgress(), 0.0f);
    }
    model.setPendingProgress(1.0f);
    QCOMPARE(model.pendingProgress(), 1.0f);

    // reset() clears the progress, the current item and the status, but the mode stays Advanced.
    model.reset();
    QCOMPARE(model.pendingProgress(), 0.0f);
    QCOMPARE(model.currentItem(), 0);
    QVERIFY(model.statusMessage().isEmpty());
    QCOMPARE(model.mode(), EraseModel::Advanced);
}

// Saved, the method outlives the program; discarding edits brings it back.
void TestEraseModel::keepsCustomMethod() {
    std::unique_ptr<EraseModel> model = newModel();
    for (int type : {EraseCustomPass::One, EraseCustomPass::Custom, EraseCustomPass::Random})
        model->addCustomPass(type);
    model->verifyCustomPass(1, true);
    // The apostrophe checks that a quote character comes back unchanged after the database round
    // trip.
    model->setCustomPassPattern(QStringLiteral("it's"));
    model->setCustomFieldFilter(EraseModel::Ascii);
    QSignalSpy named(model.get(), &EraseModel::patternCustomNameChanged);
    model->saveCustomPattern();
    // Saving emits patternCustomNameChanged exactly once.
    QCOMPARE(named.size(), 1);

    // Dropping the model and reopening the same file stands in for a restart; only what
    // saveCustomPattern wrote can come back.
    model.reset();
    openDatabase(m_dir->filePath(QLatin1String(ZelPersistent::FileName)));
    model = newModel();
    // This unsaved Zero pass is dropped by discardCustomPattern, which restores the three saved
    // passes.
    model->addCustomPass(EraseCustomPass::Zero);
    QSignalSpy changed(model.get(), &EraseModel::customPassesChanged);
    model->discardCustomPattern();
    QVERIFY(!changed.isEmpty());
    QCOMPARE(model->customPasses().size(), 3);
    const QList<EraseCustomPass::CustomType> types = {EraseCustomPass::One, EraseCustomPass::Custom,
                                                      EraseCustomPass::Random};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(model->customPasses()[i]->type(), types[i]);
        QCOMPARE(model->customPasses()[i]->verify(), i == 1);
    }
    QCOMPARE(model->customPassPattern(), QStringLiteral("it's"));
    QCOMPARE(model->currentCustomFieldType(), EraseModel::Ascii);
    QCOMPARE(model->patternCustomName(), QStringLiteral("Customized erase method"));
    QCOMPARE(model->patternCustomDescription(),
             QStringLiteral("Overwrite the disk 3 times in personalized sequence"));

    // Nothing saved yet: discarding leaves no custom pass.
    model.reset();
    // fresh.db3 holds no saved method, so discarding falls back to no passes, the Hex field type
    // and the "Customize" name.
    openDatabase(m_dir->filePath(QStringLiteral("fresh.db3")));
    model = newModel();
    model->addCustomPass(EraseCustomPass::One);
    model->setCustomFieldFilter(EraseModel::Ascii);
    model->discardCustomPattern();
    QVERIFY(model->customPasses().isEmpty());
    QCOMPARE(model->currentCustomFieldType(), EraseModel::Hex);
    QCOMPARE(model->patternCustomName(), QStringLiteral("Customize erase method"));
}

void TestEraseModel::countsPendingErases_data() {
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("extra");
    QTest::newRow("none") << 0 << QString() << QString();
    // With one saved erase the message is singular, with two it is plural, and with none both
    // texts are empty.
    QTest::newRow("one") << 1 << QStringLiteral("erase process") << QStringLiteral("1 pending");
    QTest::newRow("two") << 2 << QStringLiteral("erase processes") << QStringLiteral("2 pending");
}

void TestEraseModel::countsPendingErases() {
    QFETCH(int, saved);
    QFETCH(QString, message);
    QFETCH(QString, extra);
    // Only the Standard count changes between rows; the Advanced count stays at the single mode 1
    // row.
    QVERIFY(saveErases(*m_persistent, saved));
    std::unique_ptr<EraseModel> model = newModel();
    QCOMPARE(model->pendingTasksMsg(EraseModel::Standard), message);
    QCOMPARE(model->pendingTasksExtraMsg(EraseModel::Standard), extra);
    // The one file erase of the present disk.
    QCOMPARE(model->pendingTasksMsg(EraseModel::Advanced), QStringLiteral("erase process"));
    QCOMPARE(model->pendingTasksExtraMsg(EraseModel::Advanced), QStringLiteral("1 pending"));
}

// A folder where the database file should be: nothing is saved or counted,
// and the method in hand stays.
void TestEraseModel::worksWithoutDatabase() {
    const QString path = m_dir->filePath(QStringLiteral("blocked.db3"));
    // A directory stands where the database file would go. The model must still keep its passes
    // and report no pending erase.
    QVERIFY(QDir().mkdir(path));
    openDatabase(path);
    std::unique_ptr<EraseModel> model = newModel();
    model->addCustomPass(EraseCustomPass::Random);
    // The save and the discard both leave the unsaved Random pass in place.
    model->saveCustomPattern();
    model->discardCustomPattern();
    QCOMPARE(model->customPasses().size(), 1);
    QVERIFY(model->pendingTasksMsg(EraseModel::Standard).isEmpty());
    QVERIFY(model->pendingTasksExtraMsg(EraseModel::Standard).isEmpty());
}

// The model tests need no GUI, so a core application runs them.
QTEST_GUILESS_MAIN(TestEraseModel)
#include "tst_erasemodel.moc"
