/*
 * Tests ScanListController, which takes found file records through addFoundFile, possibly from
 * another thread, indexes them in processNewFiles and files them into the Type, Path, Date, Search
 * and Selected views in buildViews. The tests drive it as a list UI would: choosing a view,
 * expanding folder rows by index, listing a row's files with updateFiles, ordering by a column and
 * selecting folders or files. Folders with many files have their rows built on a pool thread and
 * searches also finish asynchronously, so several tests wait on isBuilding or
 * searchRunningChanged. They also check that results for a folder, view or search left in the
 * meantime, or after a reset, never show. index fixes the call order the tests use: add every
 * record, process, then build.
 */
#include "found/scanlistcontroller.h"
#include "foundfiles.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

class tst_ScanListController : public QObject {
    Q_OBJECT
private slots:
    void emptyViews();
    void filing_data();
    void filing();
    void handOverWhileFound();
    void deepAndDuplicatePaths();
    void selectionPropagation();
    void selectAll_data();
    void selectAll();
    void deselectAllLeavesSelectedView();
    void searchByName();
    void searchBySize_data();
    void searchBySize();
    void resetDuringSearch();
    void fileOrder_data();
    void fileOrder();
    void expandAndCollapse();
    void largeFolderInOrder();
    void staleFileRowsDropped_data();
    void staleFileRowsDropped();
    void largeSelectedView();

private:
    // Files enough that their rows and views are built on a pool thread.
    static constexpr int Many = 5000;
    // QTRY_VERIFY keeps processing events while it polls, so queued results from the pool can
    // arrive; the test fails after 20 seconds.
    static void waitForBuild(ScanListController &controller) {
        QTRY_VERIFY_WITH_TIMEOUT(!controller.isBuilding(), 20000);
    }
    // The controller over the given records, indexed and built.
    static void index(ScanListController &controller, FoundFiles &found) {
        for (auto &record : found.records)
            controller.addFoundFile(record.get());
        controller.processNewFiles();
        controller.buildViews();
    }
    // Searches only the rows currently visible in folderRows, so a folder under a collapsed row is
    // not found; returns the first match or -1.
    static int rowOf(const ScanListController &controller, const QString &title) {
        const auto &rows = controller.folderRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i]->title() == title)
                return i;
        }
        return -1;
    }
    // Collects fileName of each listed file row; in these tests fileName is the whole record path,
    // as "top/mixed/one.jpg".
    static QStringList fileNames(ScanListController &controller) {
        QStringList names;
        for (int i = 0; i < controller.fileCount(); ++i)
            names << controller.getFile(i)->fileName();
        return names;
    }
    // When a search is running this waits up to 10 seconds for searchRunningChanged; either way no
    // search may be running afterwards.
    static void waitForSearch(ScanListController &controller) {
        QSignalSpy done(&controller, &ScanListController::searchRunningChanged);
        if (controller.searchRunning())
            QVERIFY(done.wait(10000));
        QVERIFY(!controller.searchRunning());
    }
};

// With no files the Type and Date views have no rows while the Path view still shows its root row,
// and getFile out of range gives nullptr.
void tst_ScanListController::emptyViews() {
    ScanListController controller;
    FoundFiles found;
    index(controller, found);
    QCOMPARE(controller.folderRows().size(), 0); // Type view
    controller.setCurrentView(ScanListController::PathView);
    QCOMPARE(controller.folderRows().size(), 1);
    controller.setCurrentView(ScanListController::DateView);
    QCOMPARE(controller.folderRows().size(), 0);
    QCOMPARE(controller.foundFiles(), 0);
    QCOMPARE(controller.getFile(0), nullptr);
}

// Where one file lands: its Path rows after expanding, its Type rows and its
// file row.
void tst_ScanListController::filing_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    // The extension row is lowercase ("jpg") while the file name keeps its own case.
    QTest::newRow("slashes") << QByteArray("a/b/c.JPG") << QStringList{"a", "b"} << "Images"
                             << "jpg"
                             << "c.JPG";
    QTest::newRow("backslashes, as found")
        << QByteArray("a\\b\\c.pdf") << QStringList{"a", "b"} << "Documents"
        << "pdf"
        << "c.pdf";
    QTest::newRow("empty parts dropped")
        << QByteArray("//a///b/c.mp3") << QStringList{"a", "b"} << "Audios"
        << "mp3"
        << "c.mp3";
    QTest::newRow("no folder") << QByteArray("c.mkv") << QStringList{} << "Videos"
                               << "mkv"
                               << "c.mkv";
    // A path of separators alone has no folder and no name, and files under Miscellaneous with an
    // empty extension.
    QTest::newRow("separators only") << QByteArray("\\/\\") << QStringList{} << "Miscellaneous"
                                     << ""
                                     << "";
    QTest::newRow("no suffix") << QByteArray("a/README") << QStringList{"a"} << "Miscellaneous"
                               << ""
                               << "README";
    // Folder and file titles are expected to be whatever QString::fromUtf8 makes of the raw bytes,
    // so invalid sequences do not stop the filing.
    QTest::newRow("invalid UTF-8") << QByteArray("d\xff\xfe/x\xc3(.png")
                                   << QStringList{QString::fromUtf8("d\xff\xfe")} << "Images"
                                   << "png" << QString::fromUtf8("x\xc3(.png");
}

void tst_ScanListController::filing() {
    QFETCH(QByteArray, path);
    QFETCH(QStringList, folders);
    QFETCH(QString, category);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    ScanListController controller;
    FoundFiles found;
    // The last argument is the time in milliseconds since the epoch, from which the Date view
    // takes the year and month checked below.
    found.add(path, 7, 10, QDateTime(QDate(2021, 3, 9), QTime(12, 0)).toMSecsSinceEpoch());
    index(controller, found);

    // Type: category, then extension, each counting the file.
    QCOMPARE(controller.folderRows().size(), 1);
    QCOMPARE(controller.folderRows()[0]->title(), category);
    QCOMPARE(controller.folderRows()[0]->total(), 1);
    // Expanding row 0 inserts its extension row right below it, one level deeper.
    controller.updateExpand(0);
    QCOMPARE(controller.folderRows()[1]->title(), extension);
    QCOMPARE(controller.folderRows()[1]->total(), 1);
    QCOMPARE(controller.folderRows()[1]->levelOffset(), 1);
    controller.updateFiles(1);
    QCOMPARE(controller.fileCount(), 1);
    // fileNamePart drops the folders from the listed path, leaving the name compared with the
    // row's expectation.
    QCOMPARE(ScanListController::fileNamePart(controller.getFile(0)->fileName()), name);

    // Path: the root, then one row per folder, each counting the file.
    controller.setCurrentView(ScanListController::PathView);
    int row = 0;
    // The root is shown expanded, so the first folder is already at row 1; each deeper folder
    // appears only after expanding the row before it.
    for (const QString &folder : folders) {
        if (row > 0)
            controller.updateExpand(row);
        ++row;
        QCOMPARE(controller.folderRows()[row]->title(), folder);
        QCOMPARE(controller.folderRows()[row]->total(), 1);
    }
    QCOMPARE(controller.folderRows()[0]->total(), 1);
    // After the loop, row is the deepest folder, or the root when the path has none, which holds
    // the file itself.
    controller.updateFiles(row);
    QCOMPARE(controller.fileCount(), 1);

    // Date: year, then month by its long name.
    controller.setCurrentView(ScanListController::DateView);
    QCOMPARE(controller.folderRows().size(), 1);
    QCOMPARE(controller.folderRows()[0]->title(), "2021");
    controller.updateExpand(0);
    // The month title follows the default locale, so the expectation is taken from QLocale.
    QCOMPARE(controller.folderRows()[1]->title(), QLocale().monthName(3));
}

// Files found on another thread reach the views only through the hand-over;
// indexing every 500 files while the producer runs takes in each file once.
void tst_ScanListController::handOverWhileFound() {
    constexpr int Count = 5000;
    FoundFiles found;
    for (int i = 0; i < Count; ++i)
        found.add(QByteArray("f") + QByteArray::number(i % 7) + "/p" + QByteArray::number(i) +
                  ".jpg");
    ScanListController controller;
    std::atomic<int> handed = 0;
    // The producer hands over records on its own thread; the release increment after each
    // addFoundFile pairs with the acquire load below, so every file counted in now was handed over
    // before processNewFiles runs.
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (auto &record : found.records) {
            controller.addFoundFile(record.get());
            handed.fetch_add(1, std::memory_order_release);
        }
    }));
    producer->start();
    int indexedAt = 0;
    while (indexedAt < Count) {
        const int now = handed.load(std::memory_order_acquire);
        // Indexes whenever another 500 files were handed over, or all of them; foundFiles may
        // exceed now because more can arrive between the load and processNewFiles.
        if (now / 500 > indexedAt / 500 || now == Count) {
            controller.processNewFiles();
            QVERIFY(controller.foundFiles() >= now);
            // Taking the indexed count rather than now lets the loop end once all 5000 are in.
            indexedAt = controller.foundFiles();
        }
    }
    QVERIFY(producer->wait(10000));
    // Read back so that the producer's last hand-over visibly happens before.
    QCOMPARE(handed.load(std::memory_order_acquire), Count);
    // A last pass takes in anything still pending; the totals of exactly Count show that no file
    // was taken in twice.
    controller.processNewFiles();
    controller.buildViews();
    QCOMPARE(controller.foundFiles(), Count);
    QCOMPARE(controller.folderRows()[0]->total(), Count);
    controller.setCurrentView(ScanListController::PathView);
    QCOMPARE(controller.folderRows()[0]->total(), Count);
    // The root plus the seven folders f0 to f6.
    QCOMPARE(controller.folderRows().size(), 1 + 7);
}

void tst_ScanListController::deepAndDuplicatePaths() {
    // A path 5000 folders deep and two records with one same path are each filed, and selecting
    // the root selects all three.
    constexpr int Depth = 5000;
    QByteArray deep;
    for (int i = 0; i < Depth; ++i)
        deep += "d/";
    FoundFiles found;
    found.add(deep + "x.txt");
    found.add("same/a.txt");
    found.add("same/a.txt");
    ScanListController controller;
    index(controller, found);
    controller.setCurrentView(ScanListController::PathView);
    controller.updateFolderSelection(0, true);
    QCOMPARE(controller.filesSelected(), 3);
    controller.setCurrentView(ScanListController::SelectedView);
    QCOMPARE(controller.folderRows()[0]->total(), 0); // the Selected view does not count
    // Both records sharing "same/a.txt" are listed as separate files.
    controller.updateFiles(rowOf(controller, "same"));
    QCOMPARE(controller.fileCount(), 2);
}

// A folder of mixed children is partial; selecting it selects everything
// below; the totals add up the selected sizes.
void tst_ScanListController::selectionPropagation() {
    FoundFiles found;
    FileDetail *one = found.add("top/mixed/one.jpg", 100);
    found.add("top/mixed/two.jpg", 200);
    found.add("top/mixed/sub/three.jpg", 400);
    // This size makes the selected total pass the largest quint64, which the root selection below
    // checks.
    found.add("top/other.jpg", std::numeric_limits<quint64>::max() - 50);
    ScanListController controller;
    index(controller, found);
    controller.setCurrentView(ScanListController::PathView);
    // Expanding "top" at row 1 makes "mixed" visible.
    controller.updateExpand(1); // top
    const int mixed = rowOf(controller, "mixed");

    // One file of two in the folder: the folder and its ancestors are partial.
    controller.updateFiles(mixed);
    // The test does not rely on the order of the two file rows, so it finds one.jpg by name; 1 -
    // oneRow is then the other row.
    const int oneRow = fileNames(controller).indexOf("top/mixed/one.jpg");
    controller.updateFileSelection(oneRow, mixed);
    QCOMPARE(controller.headerFileSelection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.folderRows()[mixed]->selection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.folderRows()[1]->selection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.folderRows()[0]->selection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.filesSelected(), 1);
    QCOMPARE(controller.selectedFilesSize(), 100ULL);

    // Both files but not the sub-folder: still partial.
    controller.updateFileSelection(1 - oneRow, mixed);
    // The header shows AllSelected because every listed file is selected, while the folder stays
    // partial because sub/three.jpg is not.
    QCOMPARE(controller.headerFileSelection(), int(ViewNode::AllSelected));
    QCOMPARE(controller.folderRows()[mixed]->selection(), int(ViewNode::SomeSelected));

    // Selecting the folder selects all below it.
    controller.updateFolderSelection(mixed, true);
    QCOMPARE(controller.folderRows()[mixed]->selection(), int(ViewNode::AllSelected));
    QCOMPARE(controller.folderRows()[1]->selection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.filesSelected(), 3);
    QCOMPARE(controller.selectedFilesSize(), 700ULL);
    QVERIFY(one->isSelected());

    // The root: everything, with a size total that stops at the largest value.
    controller.updateFolderSelection(0, false);
    QCOMPARE(controller.folderRows()[1]->selection(), int(ViewNode::AllSelected));
    QCOMPARE(controller.filesSelected(), 4);
    // 100 + 200 + 400 + (max - 50) passes the largest quint64, so the total is expected to stop at
    // that value.
    QCOMPARE(controller.selectedFilesSize(), std::numeric_limits<quint64>::max());

    // The header box clears the folder's own files only.
    controller.updateFiles(mixed);
    // With all listed files selected, the header box clears them both; sub/three.jpg and other.jpg
    // stay, so the count drops from 4 to 2 and the folder is partial.
    controller.updateHeaderFileSelection(mixed);
    QCOMPARE(controller.headerFileSelection(), int(ViewNode::NoneSelected));
    QCOMPARE(controller.folderRows()[mixed]->selection(), int(ViewNode::SomeSelected));
    QCOMPARE(controller.filesSelected(), 2);

    // The Type view recomputes what the Path view changed.
    controller.setCurrentView(ScanListController::TypeView);
    // Images, the Type view's root row, is partial because two of its files were just cleared.
    QCOMPARE(controller.folderRows()[0]->selection(), int(ViewNode::SomeSelected));
}

void tst_ScanListController::selectAll_data() {
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("selected");
    // Of the three files one has an unknown extension: selecting all in the Type view leaves its
    // Miscellaneous file out, while the other views take all three.
    QTest::newRow("Type leaves Miscellaneous") << int(ScanListController::TypeView) << 2;
    QTest::newRow("Path takes all") << int(ScanListController::PathView) << 3;
    QTest::newRow("Date takes all") << int(ScanListController::DateView) << 3;
    QTest::newRow("Search takes Others") << int(ScanListController::SearchView) << 3;
}

void tst_ScanListController::selectAll() {
    QFETCH(int, view);
    QFETCH(int, selected);
    FoundFiles found;
    found.add("a/x.jpg");
    found.add("a/y.doc");
    found.add("b/z.unknownext");
    ScanListController controller;
    index(controller, found);
    if (view == ScanListController::SearchView) {
        // An empty search is run so that the Search view has every file to select.
        controller.search(QString());
        waitForSearch(controller);
    }
    controller.setCurrentView(ScanListController::TabView(view));
    controller.selectAllItems(true);
    QCOMPARE(controller.filesSelected(), selected);
    controller.selectAllItems(false);
    QCOMPARE(controller.filesSelected(), 0);
}

void tst_ScanListController::deselectAllLeavesSelectedView() {
    FoundFiles found;
    found.add("a/x.jpg");
    ScanListController controller;
    index(controller, found);
    // Selecting all in the Type view puts the root and "a" into the Selected view.
    controller.selectAllItems(true);
    controller.setCurrentView(ScanListController::SelectedView);
    QCOMPARE(controller.folderRows().size(), 2); // root and "a"
    controller.selectAllItems(false);
    QCOMPARE(controller.currentView(), ScanListController::TypeView);
}

void tst_ScanListController::searchByName() {
    FoundFiles found;
    found.add("dcim/img_0001.jpg");
    found.add("img/other.jpg"); // the folder does not count
    found.add("docs/IMG_notes.txt");
    ScanListController controller;
    index(controller, found);
    controller.search(QStringLiteral("IMG"));
    QVERIFY(controller.searchRunning());
    // A size search started while a name search runs is ignored, so searchType stays 0.
    controller.searchBySize(QStringLiteral("0"), QStringLiteral("100")); // ignored
    QCOMPARE(controller.searchType(), 0);
    waitForSearch(controller);
    QCOMPARE(controller.lastSearchString(), QStringLiteral("IMG"));
    controller.setCurrentView(ScanListController::SearchView);
    // The name match ignores case, so both img_0001.jpg and IMG_notes.txt match, giving two
    // category rows with Images first.
    QCOMPARE(controller.folderRows().size(), 2);
    QCOMPARE(controller.folderRows()[0]->title(), "Images");
    QCOMPARE(controller.folderRows()[0]->icon(), FolderListModel::SearchImageIcon);
    controller.updateExpand(0);
    controller.updateFiles(1);
    QCOMPARE(fileNames(controller), QStringList{"dcim/img_0001.jpg"});
}

void tst_ScanListController::searchBySize_data() {
    QTest::addColumn<QString>("min");
    QTest::addColumn<QString>("max");
    QTest::addColumn<QStringList>("hits");
    const QStringList both{"exact1.bin", "exact2.bin"};
    // Bounds are in MiB and inclusive, so 1 to 2 takes the files of exactly 1048576 and 2097152
    // bytes; an unparsable minimum counts as 0, a maximum far beyond 2^64 bytes still takes the
    // largest file, and a negative minimum with a maximum of 0 finds nothing.
    QTest::newRow("1 to 2 MiB") << "1"
                                << "2" << both;
    QTest::newRow("unparsable min is 0") << "x"
                                         << "1" << QStringList{"small.bin", "exact1.bin"};
    QTest::newRow("bounds past 2^64 bytes")
        << "1"
        << "9223372036854775807"
        << QStringList{"exact1.bin", "exact2.bin", "over2.bin", "huge.bin"};
    QTest::newRow("negative min") << "-9223372036854775807"
                                  << "0" << QStringList{};
}

void tst_ScanListController::searchBySize() {
    QFETCH(QString, min);
    QFETCH(QString, max);
    QFETCH(QStringList, hits);
    FoundFiles found;
    found.add("small.bin", 10);
    found.add("exact1.bin", 1048576);
    found.add("exact2.bin", 2097152);
    found.add("over2.bin", 2097153);
    found.add("huge.bin", std::numeric_limits<quint64>::max());
    ScanListController controller;
    index(controller, found);
    controller.searchBySize(min, max);
    QCOMPARE(controller.searchType(), 1);
    waitForSearch(controller);
    controller.setCurrentView(ScanListController::SearchView);
    QStringList names;
    // Expands every category row; the row count grows inside the loop, so each inserted row is
    // checked as well.
    for (int row = 0; row < controller.folderRows().size(); ++row) {
        if (controller.folderRows()[row]->levelOffset() == 0 &&
            !controller.folderRows()[row]->expanded())
            controller.updateExpand(row);
    }
    // Lists the files of each extension row, one level below its category.
    for (int row = 0; row < controller.folderRows().size(); ++row) {
        if (controller.folderRows()[row]->levelOffset() == 1) {
            controller.updateFiles(row);
            names += fileNames(controller);
        }
    }
    // Both lists are sorted so the comparison does not depend on the order of categories or files.
    names.sort();
    hits.sort();
    QCOMPARE(names, hits);
}

// After a reset the caller deletes the records: the finishing search must not
// show them.
void tst_ScanListController::resetDuringSearch() {
    auto found = std::make_unique<FoundFiles>();
    for (int i = 0; i < 20000; ++i)
        found->add("a/b" + QByteArray::number(i) + ".jpg");
    ScanListController controller;
    index(controller, *found);
    controller.search(QStringLiteral("b"));
    controller.reset();
    found.reset();
    waitForSearch(controller);
    controller.setCurrentView(ScanListController::SearchView);
    QCOMPARE(controller.folderRows().size(), 0);
    QCOMPARE(controller.foundFiles(), 0);
}

void tst_ScanListController::fileOrder_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<int>("toggles");
    QTest::addColumn<QStringList>("order");
    // The expected orders fit the third add argument for Integrity and the fourth for Date
    // Created; each column starts descending, while name order starts ascending and ignores case.
    QTest::newRow("integrity, descending at first")
        << int(ScanListController::IntegrityColumn) << false << 0
        << QStringList{"b.jpg", "c.jpg", "a.jpg", "d.jpg"};
    // One toggle makes size ascending, and sizes up to the largest quint64 are expected to compare
    // correctly: 1, 2^63, max - 1, max.
    QTest::newRow("size ascending, sizes near 2^64")
        << int(ScanListController::SizeColumn) << false << 1
        << QStringList{"a.jpg", "d.jpg", "c.jpg", "b.jpg"};
    QTest::newRow("name ascending") << int(ScanListController::SizeColumn) << true << 0
                                    << QStringList{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    QTest::newRow("name descending") << int(ScanListController::SizeColumn) << true << 1
                                     << QStringList{"d.jpg", "c.jpg", "b.jpg", "a.jpg"};
    QTest::newRow("created descending, before 1970 last")
        << int(ScanListController::DateCreatedColumn) << false << 0
        << QStringList{"c.jpg", "a.jpg", "b.jpg", "d.jpg"};
}

void tst_ScanListController::fileOrder() {
    QFETCH(int, column);
    QFETCH(bool, byName);
    QFETCH(int, toggles);
    QFETCH(QStringList, order);
    FoundFiles found;
    found.add("a.jpg", 1, 0, 5);
    // Stored as "B.jpg", so the names are lowercased before comparing.
    found.add("B.jpg", std::numeric_limits<quint64>::max(), 12, 5);
    found.add("c.jpg", std::numeric_limits<quint64>::max() - 1, 10, 9);
    found.add("d.jpg", 1ULL << 63, 0, -5);
    ScanListController controller;
    index(controller, found);
    // In the Type view, expanding Images puts the jpg row at index 1.
    controller.updateExpand(0);
    controller.updateFiles(1);
    controller.setFileColumn(ScanListController::FileColumn(column));
    if (byName)
        controller.setNameSelected(true);
    for (int i = 0; i < toggles; ++i)
        controller.changeOrder();
    QStringList names = fileNames(controller);
    for (QString &name : names)
        name = name.toLower();
    QCOMPARE(names, order);
}

void tst_ScanListController::expandAndCollapse() {
    FoundFiles found;
    found.add("a/b/c/x.jpg");
    found.add("a/y.jpg");
    found.add("z/w.jpg");
    ScanListController controller;
    index(controller, found);
    controller.setCurrentView(ScanListController::PathView);
    QCOMPARE(controller.folderRows().size(), 3); // root, a, z
    // Expanding "a" shows "b" at row 2, and expanding "b" shows "c"; "a" holds y.jpg directly, so
    // it has no other folder row.
    controller.updateExpand(1);
    controller.updateExpand(2);
    QCOMPARE(controller.folderRows().size(), 5); // root, a, b, c, z
    // Collapsing "a" removes its whole subtree, expanded rows included, leaving "z" at row 2.
    controller.updateExpand(1);
    QCOMPARE(controller.folderRows().size(), 3);
    QCOMPARE(controller.folderRows()[2]->title(), "z");
}

// A folder too large to sort at once: its rows come sorted from the pool, a
// new order keeps the rows shown until the sorted ones arrive, and a file row
// keeps its model across orders.
void tst_ScanListController::largeFolderInOrder() {
    FoundFiles found;
    for (int i = 0; i < Many; ++i)
        found.add("d/f" + QByteArray::number(i) + ".jpg", quint64(Many - i), i % 16);
    ScanListController controller;
    index(controller, found);
    controller.updateExpand(0);
    controller.setFileColumn(ScanListController::SizeColumn);
    QSignalSpy filesChanged(&controller, &ScanListController::filesChanged);
    controller.updateFiles(1);
    // The rows are built on the pool, so none are listed yet.
    QVERIFY(controller.isBuilding());
    QCOMPARE(controller.fileCount(), 0);
    waitForBuild(controller);
    QCOMPARE(filesChanged.size(), 2); // cleared, then filled
    QCOMPARE(controller.fileCount(), Many);
    QCOMPARE(controller.getFile(0)->fileSize(), qlonglong(Many)); // descending
    QCOMPARE(controller.getFile(Many - 1)->fileSize(), 1LL);

    FileListModel *largest = controller.getFile(0);
    // The new order keeps the old rows until the sorted ones arrive, and the same model object
    // then moves from first to last.
    controller.changeOrder();
    QCOMPARE(controller.fileCount(), Many);
    QCOMPARE(controller.getFile(0), largest); // still the old order
    waitForBuild(controller);
    QCOMPARE(controller.getFile(Many - 1), largest);
    // Every size is distinct, so the ascending order must be strict.
    for (int i = 1; i < Many; ++i)
        QVERIFY(controller.getFile(i - 1)->fileSize() < controller.getFile(i)->fileSize());

    // A new order while the rows are built applies to them.
    controller.updateFiles(1);
    controller.setNameSelected(true);
    waitForBuild(controller);
    QCOMPARE(controller.fileCount(), Many);
    QStringList names = fileNames(controller);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(names, sorted);
}

// Rows whose folder was left before they arrived never show; their records
// may go right after a reset.
void tst_ScanListController::staleFileRowsDropped_data() {
    QTest::addColumn<int>("then");
    QTest::newRow("another folder") << 0;
    QTest::newRow("another view") << 1;
    QTest::newRow("a search") << 2;
    QTest::newRow("a reset") << 3;
}

void tst_ScanListController::staleFileRowsDropped() {
    QFETCH(int, then);
    auto found = std::make_unique<FoundFiles>();
    // Four times Many jpg files put one slow build on the pool, while the single png file is
    // listed at once.
    for (int i = 0; i < 4 * Many; ++i)
        found->add("a/x" + QByteArray::number(i) + ".jpg");
    found->add("b/y.png");
    ScanListController controller;
    index(controller, *found);
    controller.updateExpand(0); // Images: jpg, png
    controller.updateFiles(1);
    QVERIFY(controller.isBuilding());
    switch (then) {
    case 0:
        // The png folder's single file is listed right away, before any stale jpg row could
        // arrive.
        controller.updateFiles(2);
        QCOMPARE(fileNames(controller), QStringList{"b/y.png"});
        break;
    case 1:
        controller.setCurrentView(ScanListController::PathView);
        break;
    case 2:
        controller.search(QStringLiteral("y"));
        waitForSearch(controller);
        break;
    default:
        controller.reset();
        // The records are freed right after the reset, so no pending result may still reach them.
        found.reset();
    }
    // Each of the four actions leaves no build running; the 200 ms wait gives any queued result
    // the chance to arrive, and only the png listing of case 0 may show.
    QVERIFY(!controller.isBuilding());
    QTest::qWait(200);
    QCOMPARE(controller.fileCount(), then == 0 ? 1 : 0);
}

// Many selected files: the Selected view is filed on the pool, folder by
// folder as the Path view, all selected and not counted.
void tst_ScanListController::largeSelectedView() {
    FoundFiles found;
    for (int i = 0; i < Many; ++i)
        found.add("top/f" + QByteArray::number(i % 3) + "\\deep/n" + QByteArray::number(i) +
                  ".jpg");
    found.add("other/not.jpg");
    ScanListController controller;
    // The root row takes this title, which is checked in the Selected view below.
    controller.setRootTitle(QStringLiteral("disk"));
    index(controller, found);
    controller.setCurrentView(ScanListController::PathView);
    controller.updateExpand(rowOf(controller, "top"));
    // Selecting "top" selects all Many files under it but not other/not.jpg.
    controller.updateFolderSelection(rowOf(controller, "top"), false);
    QCOMPARE(controller.filesSelected(), Many);

    QSignalSpy foldersChanged(&controller, &ScanListController::foldersChanged);
    controller.setCurrentView(ScanListController::SelectedView);
    QVERIFY(controller.isBuilding());
    // The root row is shown at once while the other rows are filed on the pool.
    QCOMPARE(controller.folderRows().size(), 1); // the root row first
    waitForBuild(controller);
    QVERIFY(foldersChanged.size() >= 2);
    QCOMPARE(controller.folderRows().size(), 2); // the root, top
    QCOMPARE(controller.folderRows()[0]->title(), "disk");
    QCOMPARE(controller.folderRows()[1]->title(), "top");
    // The Selected view shows 0 as its total, and every row is fully selected.
    QCOMPARE(controller.folderRows()[1]->total(), 0);
    QCOMPARE(controller.folderRows()[1]->selection(), int(ViewNode::AllSelected));
    controller.updateExpand(1);
    // Expanding "top" adds f0, f1 and f2.
    QCOMPARE(controller.folderRows().size(), 5); // f0, f1, f2
    controller.updateExpand(2);
    // Expanding f0 at row 2 shows its "deep" folder at row 3.
    controller.updateFiles(3); // top/f0/deep
    waitForBuild(controller);
    // The files with i % 3 == 0 are 0, 3, …, 4998, which is (5000 + 2) / 3 = 1667.
    QCOMPARE(controller.fileCount(), (Many + 2) / 3);

    // Deselecting all leaves the view and clears every flag.
    controller.selectAllItems(false);
    QCOMPARE(controller.currentView(), ScanListController::TypeView);
    QCOMPARE(controller.filesSelected(), 0);
    QCOMPARE(controller.selectedFilesSize(), 0ULL);
    // Back in the Type view, the root row shows no selection.
    QCOMPARE(controller.folderRows()[0]->selection(), int(ViewNode::NoneSelected));
}

QTEST_GUILESS_MAIN(tst_ScanListController)
#include "tst_scanlistcontroller.moc"
