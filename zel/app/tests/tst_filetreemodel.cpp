// The erase chooser on a temporary tree: what a folder lists, check marks,
// the file list a choice stands for, sorting, mounts below the root, stopping
// and clearing while jobs run, the user's folders and writable volumes.
#include "erase/filetreemodel.h"
#include "erase/treeitemmodel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper bound, in milliseconds, for every QTRY wait below on the model's background jobs.
constexpr int Timeout = 20000;

// Creates or truncates `path` and fills it with `size` bytes of 'x'. It returns false if the file
// cannot be opened or fewer bytes are written, so the sizes that later tests add up are exact.
bool writeFile(const QString &path, qint64 size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// A name the system cannot give back as text.
const QByteArray InvalidUtf8Name("bad\xff\xfe");

} // namespace

class tst_FileTreeModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsWhatCanBeErased_data();
    void listsWhatCanBeErased();
    void mountBelowRootIsNeverEntered();
    void childrenAreReadOnAPoolThread();
    void emptyFolderHasNothingToOpen();
    void checkedFolderStandsForItsContent();
    void uncheckedChildLeavesFolderPartial();
    void fileListLeavesOutProtectedAndOtherPaths();
    void sortOrdersEveryLevel();
    void unreadableFolder();
    void stopLargeUpdate();
    void userFoldersAreShortcuts();
    void volumeWritable();

private:
    // The row whose path is `path`, or null.
    TreeItemModel *row(const QString &path);
    QStringList rowNames();
    void openFolder(const QString &path);
    QStringList fileList();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FileTreeModel> m_model;
    // The tree's root, the vol subfolder of m_dir; every expected path in the tests is built from
    // it.
    QString m_root;
};

// Each slot gets a fresh tree: a.txt (10 bytes), .hidden (3), docs/one.pdf (100),
// docs/inner/two.jpg (1000), the folder empty, a file whose name holds a newline, dirlink to docs,
// filelink to a.txt, a FIFO and the file with InvalidUtf8Name. Only the socket is made later, by
// listsWhatCanBeErased.
void tst_FileTreeModel::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path() + QStringLiteral("/vol");
    QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("vol/docs/inner")));
    QVERIFY(root.mkpath(QStringLiteral("vol/empty")));
    QVERIFY(writeFile(m_root + "/a.txt", 10));
    QVERIFY(writeFile(m_root + "/.hidden", 3));
    QVERIFY(writeFile(m_root + "/docs/one.pdf", 100));
    QVERIFY(writeFile(m_root + "/docs/inner/two.jpg", 1000));
    QVERIFY(writeFile(m_root + "/new\nline", 1));
    QVERIFY(QFile::link(m_root + "/docs", m_root + "/dirlink"));
    QVERIFY(QFile::link(m_root + "/a.txt", m_root + "/filelink"));
    QCOMPARE(mkfifo(QFile::encodeName(m_root + "/fifo").constData(), 0600), 0);
    const int bad = ::open((QFile::encodeName(m_root) + '/' + InvalidUtf8Name).constData(),
                           O_CREAT | O_WRONLY, 0600);
    QVERIFY(bad >= 0);
    ::close(bad);
    m_model = std::make_unique<FileTreeModel>();
    // Every test starts with no protected paths; fileListLeavesOutProtectedAndOtherPaths sets its
    // own before init.
    m_model->setProtectedPaths({});
}

void tst_FileTreeModel::cleanup() {
    // The model is freed before the temporary tree it reads is removed.
    m_model.reset();
    // Qt cannot name it to remove it.
    ::unlink((QFile::encodeName(m_root) + '/' + InvalidUtf8Name).constData());
    m_dir.reset();
}

// Searches only the rows in the current display list, so entries of a closed folder are not found
// even after they were read.
TreeItemModel *tst_FileTreeModel::row(const QString &path) {
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (m_model->get(i)->filePath() == path)
            return m_model->get(i);
    }
    return nullptr;
}

// Names of the shown rows from index 1 on. Row 0 is the root itself, whose display name is the
// root path, so only entries below it are listed.
QStringList tst_FileTreeModel::rowNames() {
    QStringList names;
    for (int i = 1; i < m_model->rowCount(); ++i)
        names << m_model->get(i)->fileName();
    return names;
}

// As the page does: show the folder's entries and read them when needed.
void tst_FileTreeModel::openFolder(const QString &path) {
    TreeItemModel *folder = row(path);
    QVERIFY(folder);
    // The spy exists before updateChildren starts, so a finish signal sent right away is still
    // counted.
    QSignalSpy finished(m_model.get(), &FileTreeModel::updateChildrenFinished);
    folder->setChildrenAdded(true);
    m_model->updateChildren(folder);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    // Rebuilds the shown rows so that row() can find the folder's new entries.
    m_model->updateDisplayList();
}

QStringList tst_FileTreeModel::fileList() {
    QSignalSpy finished(m_model.get(), &FileTreeModel::updateFinished);
    m_model->updateFileList();
    // QTRY_COMPARE returns from the enclosing function when it fails, which only compiles in a
    // function returning void; the lambda gives it one.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout); }();
    return m_model->selectedItems();
}

void tst_FileTreeModel::listsWhatCanBeErased_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("hasChildren");
    QTest::addColumn<QString>("type");
    // An empty `type` means the file type is not compared. A false `listed` means no row may exist
    // for the name, as for the FIFO, the socket and the undecodable name.
    QTest::newRow("file") << "a.txt" << true << false << false << false << "Plain text document";
    QTest::newRow("dot file") << ".hidden" << true << false << false << false << "";
    QTest::newRow("folder") << "docs" << true << true << false << true << "Folder";
    QTest::newRow("empty folder") << "empty" << true << true << false << false << "Folder";
    QTest::newRow("link to a folder, never entered")
        << "dirlink" << true << false << true << false << "";
    QTest::newRow("link to a file") << "filelink" << true << false << true << false << "";
    QTest::newRow("name with a newline") << "new\nline" << true << false << false << false << "";
    QTest::newRow("FIFO") << "fifo" << false << false << false << false << "";
    QTest::newRow("socket") << "socket" << false << false << false << false << "";
    QTest::newRow("invalid UTF-8 name")
        << QFile::decodeName(InvalidUtf8Name) << false << false << false << false << "";
}

void tst_FileTreeModel::listsWhatCanBeErased() {
    QFETCH(QString, name);
    QFETCH(bool, listed);
    // The socket exists only while this server listens, so each row makes it here, before init
    // reads the folder.
    QLocalServer socket;
    QVERIFY(socket.listen(m_root + "/socket"));
    m_model->init(m_root);
    QCOMPARE(m_model->rootItem()->filePath(), m_root);
    QCOMPARE(m_model->get(0)->displayName(), m_root);
    TreeItemModel *entry = row(m_root + '/' + name);
    QCOMPARE(entry != nullptr, listed);
    if (!listed)
        return;
    QTEST(entry->directory(), "directory");
    QTEST(entry->symbolicLink(), "link");
    QTEST(entry->hasChildren(), "hasChildren");
    // Entries right below the root are expected at offset 20; childrenAreReadOnAPoolThread expects
    // 40 one level deeper.
    QCOMPARE(entry->levelOffset(), 20);
    QFETCH(QString, type);
    if (!type.isEmpty())
        QCOMPARE(entry->fileType(), type);
    // The size text is "--" for folders and for no other listed entry.
    QCOMPARE(entry->fileSize() == QLatin1String("--"), entry->directory());
}

void tst_FileTreeModel::mountBelowRootIsNeverEntered() {
    const QString mountPoint = m_root + "/docs/inner";
    // Thanks to ||, mount is only tried when running as root; otherwise, or if mounting fails, the
    // test is skipped.
    if (geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("Mounting a tmpfs needs root");
    // Results are kept in variables and only checked after umount, because a failing check returns
    // at once and would leave the tmpfs mounted.
    const bool written = writeFile(mountPoint + "/other-volume.txt", 5);
    m_model->init(m_root);
    openFolder(m_root + "/docs");
    TreeItemModel *inner = row(mountPoint);
    // inner must be shown as a mount point with nothing to open.
    const bool shown = inner && inner->mountPoint() && !inner->hasChildren();
    inner->setChecked(true);
    row(m_root + "/docs/one.pdf")->setChecked(true);
    // With inner and one.pdf checked, only one.pdf is expected: neither the mount point nor
    // other-volume.txt is listed.
    const QStringList files = fileList();
    // Checking the folder that holds the mount goes no further either.
    m_model->unselectAll();
    row(m_root + "/docs")->setChecked(true);
    // setChecked marks docs alone; setChildrenChecked also checks its children. Still only docs
    // and one.pdf are expected, not inner or anything on the tmpfs.
    m_model->setChildrenChecked(row(m_root + "/docs"), true);
    const QStringList folder = fileList();
    QCOMPARE(::umount(QFile::encodeName(mountPoint).constData()), 0);
    QVERIFY(written);
    QVERIFY(shown);
    QCOMPARE(files, QStringList{m_root + "/docs/one.pdf"});
    QCOMPARE(folder, (QStringList{m_root + "/docs", m_root + "/docs/one.pdf"}));
}

void tst_FileTreeModel::childrenAreReadOnAPoolThread() {
    m_model->init(m_root);
    TreeItemModel *docs = row(m_root + "/docs");
    // docs is checked before it is opened, so the entries read afterwards must arrive already
    // checked.
    docs->setChecked(true);
    openFolder(m_root + "/docs");
    QVERIFY(docs->expanded());
    TreeItemModel *one = row(m_root + "/docs/one.pdf");
    QVERIFY(one);
    QVERIFY(one->checked());
    QCOMPARE(one->levelOffset(), 40);
    // Closing hides the entries; they are not read again.
    docs->setChildrenAdded(false);
    m_model->updateDisplayList();
    QVERIFY(!row(m_root + "/docs/one.pdf"));
}

void tst_FileTreeModel::emptyFolderHasNothingToOpen() {
    m_model->init(m_root);
    TreeItemModel *empty = row(m_root + "/empty");
    // An empty folder has nothing to open even before it is read.
    QVERIFY(!empty->hasChildren());
    openFolder(m_root + "/empty");
    QCOMPARE(m_model->rowCount(), rowNames().size() + 1);
    // With no children, none is checked, and "all children checked" holds for the empty set.
    QVERIFY(!m_model->hasChildrenChecked(empty));
    QVERIFY(m_model->allChildrenChecked(empty));
}

void tst_FileTreeModel::checkedFolderStandsForItsContent() {
    m_model->init(m_root);
    openFolder(m_root + "/docs");
    row(m_root + "/docs")->setChecked(true);
    row(m_root + "/docs/one.pdf")->setChecked(true);
    row(m_root + "/filelink")->setChecked(true);
    // one.pdf is covered by its checked folder, so only docs and filelink are top-level choices.
    QCOMPARE(m_model->topLevelSelectedItems(),
             (QStringList{m_root + "/docs", m_root + "/filelink"}));
    // The list expands docs fully, including inner, which was never opened, and it is expected in
    // path order.
    QCOMPARE(fileList(),
             (QStringList{m_root + "/docs", m_root + "/docs/inner", m_root + "/docs/inner/two.jpg",
                          m_root + "/docs/one.pdf", m_root + "/filelink"}));
    // Folders and links count nothing: only the files' bytes are overwritten.
    QCOMPARE(m_model->filesTotalSize(), 1100u);
    const QQmlListProperty<FileListLine> lines = m_model->fileListLines();
    // One line for each of the five entries. count takes a non-const pointer to the property,
    // hence the const_cast.
    QCOMPARE(lines.count(&const_cast<QQmlListProperty<FileListLine> &>(lines)), 5);
}

void tst_FileTreeModel::uncheckedChildLeavesFolderPartial() {
    m_model->init(m_root);
    openFolder(m_root + "/docs");
    TreeItemModel *docs = row(m_root + "/docs");
    docs->setChecked(true);
    // setChecked marks docs only; setChildrenChecked spreads the mark to one.pdf and inner.
    m_model->setChildrenChecked(docs, true);
    TreeItemModel *one = row(m_root + "/docs/one.pdf");
    one->setChecked(false);
    // Carries the change to one.pdf up the tree: docs turns partial, no longer checked.
    m_model->updateTreeCheckedState(one);
    QVERIFY(!docs->checked());
    QVERIFY(docs->partiallyChecked());
    QVERIFY(m_model->hasItemChecked());
    QVERIFY(!m_model->allItemsChecked());
    // With docs only partial, inner is the top-most fully chosen entry.
    QCOMPARE(m_model->topLevelSelectedItems(), QStringList{m_root + "/docs/inner"});
}

void tst_FileTreeModel::fileListLeavesOutProtectedAndOtherPaths() {
    // Protecting docs/inner must drop it and everything below it, two.jpg included.
    m_model->setProtectedPaths({m_root + "/docs/inner"});
    m_model->init(m_root);
    m_model->selectAll();
    const QStringList files = fileList();
    QVERIFY(files.contains(m_root + "/docs/one.pdf"));
    QVERIFY(files.contains(m_root + "/.hidden"));
    for (const QString &path : files) {
        QVERIFY2(!path.startsWith(m_root + "/docs/inner"), qPrintable(path));
        QVERIFY2(!path.contains(QChar::ReplacementCharacter), qPrintable(path));
        QVERIFY2(!path.endsWith("/fifo"), qPrintable(path));
    }
    // Gone since it was shown: left out.
    QVERIFY(QFile::remove(m_root + "/a.txt"));
    // a.txt still has a row, yet a file gone from disk must be missing from a newly built list.
    QVERIFY(!fileList().contains(m_root + "/a.txt"));
}

void tst_FileTreeModel::sortOrdersEveryLevel() {
    QVERIFY(writeFile(m_root + "/docs/big.bin", 5000));
    m_model->init(m_root);
    openFolder(m_root + "/docs");
    QSignalSpy sorted(m_model.get(), &FileTreeModel::sortFinished);
    // With false, largest comes first: a.txt (10 bytes), then .hidden (3), then new\nline (1).
    m_model->sortBySize(false);
    QTRY_COMPARE_WITH_TIMEOUT(sorted.count(), 1, Timeout);
    const QStringList names = rowNames();
    QVERIFY(names.indexOf("a.txt") < names.indexOf(".hidden"));
    QVERIFY(names.indexOf(".hidden") < names.indexOf("new\nline"));
    const qsizetype docs = names.indexOf("docs");
    // The open folder's entries are sorted too, right below docs: big.bin (5000 bytes), one.pdf
    // (100), then the folder inner.
    QCOMPARE(names.mid(docs + 1, 3), (QStringList{"big.bin", "one.pdf", "inner"}));
    m_model->sortByName();
    // The spy counts both sorts, hence 2.
    QTRY_COMPARE_WITH_TIMEOUT(sorted.count(), 2, Timeout);
    // Sorted by name, .hidden is expected first among the root's entries.
    QCOMPARE(rowNames().first(), QStringLiteral(".hidden"));
}

// Read as another user than root, who reads every folder.
void tst_FileTreeModel::unreadableFolder() {
    // 0755 and 0777 let another user reach and list vol, while mode 0 keeps docs unreadable.
    QCOMPARE(chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(m_root).constData(), 0777), 0);
    QCOMPARE(chmod(QFile::encodeName(m_root + "/docs").constData(), 0), 0);
    // The euid only changes when running as root; any other user already lacks access to a folder
    // of mode 0.
    const bool asOther = geteuid() == 0 && seteuid(65534) == 0;
    m_model->init(m_root);
    TreeItemModel *docs = row(m_root + "/docs");
    const bool closed = docs && !docs->hasChildren();
    docs->setChecked(true);
    const QStringList files = fileList();
    // The euid goes back to root before any check, since a failing check returns at once.
    if (asOther)
        QCOMPARE(seteuid(0), 0);
    QVERIFY(closed);
    // A checked folder that cannot be read stands only for itself.
    QCOMPARE(files, QStringList{m_root + "/docs"});
}

// 100,000 entries: the walk is still running when it is stopped, and when
// the tree is freed.
void tst_FileTreeModel::stopLargeUpdate() {
    const QByteArray many = QFile::encodeName(m_root + "/many");
    QCOMPARE(mkdir(many.constData(), 0700), 0);
    // Creates empty files by their encoded names with plain open and close.
    for (int i = 0; i < 100000; ++i) {
        const int fd =
            ::open((many + "/f" + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    m_model->init(m_root);
    row(m_root + "/many")->setChecked(true);
    QSignalSpy canceled(m_model.get(), &FileTreeModel::updateCanceled);
    QSignalSpy finished(m_model.get(), &FileTreeModel::updateFinished);
    m_model->updateFileList();
    // The abort is asked for right after the start, while the walk of many is still running.
    m_model->setAbortUpdate(true);
    QTRY_COMPARE_WITH_TIMEOUT(canceled.count(), 1, Timeout);

    // A second run is cut off by a sort and then by clear. It must be canceled too, updateFinished
    // must never come, and the model must be left with no rows and no selection.
    m_model->updateFileList();
    m_model->sortByDate();
    m_model->clear();
    QTRY_COMPARE_WITH_TIMEOUT(canceled.count(), 2, Timeout);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_model->rowCount(), 0);
    QVERIFY(m_model->selectedItems().isEmpty());
    // The tree can be built again at once.
    m_model->init(m_root);
    QVERIFY(row(m_root + "/many"));
}

void tst_FileTreeModel::userFoldersAreShortcuts() {
    // HOME is saved so it can be restored, then pointed at a home folder inside the tree that
    // holds Desktop.
    const QByteArray home = qgetenv("HOME");
    QVERIFY(QDir(m_root).mkpath("home/Desktop"));
    qputenv("HOME", QFile::encodeName(m_root + "/home"));
    m_model->init(m_root);
    const QVariantList shortcuts = m_model->shortcuts();
    m_model->init(m_root + "/docs");
    const QVariantList elsewhere = m_model->shortcuts();
    // HOME is restored before any check, so a failing check cannot leave it changed for later
    // tests.
    qputenv("HOME", home);
    // With the root holding home, home and its Desktop are expected in that order; with docs as
    // the root there are none.
    QCOMPARE(shortcuts.size(), 2);
    QCOMPARE(shortcuts[0].toMap().value("path").toString(), m_root + "/home");
    QCOMPARE(shortcuts[1].toMap().value("path").toString(), m_root + "/home/Desktop");
    QVERIFY(elsewhere.isEmpty());
    m_model->init(m_root);
    // reveal gives the row index of an existing path, above 0 since row 0 is the root, and -1 for
    // a path that does not exist.
    const int desktop = m_model->reveal(m_root + "/home/Desktop");
    QVERIFY(desktop > 0);
    QCOMPARE(m_model->get(desktop)->filePath(), m_root + "/home/Desktop");
    QCOMPARE(m_model->reveal(m_root + "/nowhere"), -1);
}

void tst_FileTreeModel::volumeWritable() {
    // The temporary tree must count as writable; a tmpfs mounted read-only on empty must not. It
    // is unmounted before the check, so a failure cannot leave it mounted.
    QVERIFY(m_model->volumeWritable(m_root));
    const QString mountPoint = m_root + "/empty";
    if (geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs",
                                  MS_RDONLY, "size=1m") != 0)
        QSKIP("Mounting a tmpfs needs root");
    const bool writable = m_model->volumeWritable(mountPoint);
    QCOMPARE(::umount(QFile::encodeName(mountPoint).constData()), 0);
    QVERIFY(!writable);
}

QTEST_GUILESS_MAIN(tst_FileTreeModel)

#include "tst_filetreemodel.moc"
