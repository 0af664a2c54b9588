// Scale of the found-files page: the window's select-files page over N
// synthetic found files, clicked through by objectName: the views, a folder of
// about a tenth of the files, scrolling to its end, sorting, selecting all and
// a search. For each step it prints the longest time the GUI thread was held
// by any event (input, bindings, delegates, rendering, taking in the views'
// pool work) until the step is done and drawn.
//
// usage: bench_selectfiles [FILES]   (default 1000000)
#include "benchsupport.h"
#include "found/scanlistcontroller.h"
#include "mainwindow.h"
#include "windowitems.h"

#include <QApplication>
#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace bench;

class PageBench {
public:
    PageBench(TimedApplication<QApplication> &app, MainWindow &window, ScanListController &views)
        : m_app(app)
        , m_window(window)
        , m_views(views) {}

    QQuickItem *item(const QString &name) const {
        return WindowItems::find(m_window.contentItem(), name);
    }

    void click(const QString &name, QPointF at = QPointF(-1, -1)) {
        if (!WindowItems::click(m_window, item(name), at))
            std::printf("no item %s to click\n", qPrintable(name));
    }

    // One step: the action, then events until `done` holds and the views
    // are idle, and two frames drawn since.
    void measure(
        const char *name, const std::function<void()> &action,
        const std::function<bool()> &done = [] { return true; }) {
        QElapsedTimer total;
        total.start();
        m_app.longestEvent = {};
        Hold stall = timed(action);
        if (!QTest::qWaitFor(done, 10000))
            std::printf("%s: not done after 10 s\n", name);
        while (m_views.isBuilding() || m_views.searchRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (int frame = 0; frame < 2; ++frame) {
            m_window.update();
            QTest::qWait(40);
        }
        stall.keepLonger(m_app.longestEvent);
        m_longest.keepLonger(stall);
        std::printf("%-46s %8.1f ms %8.1f ms %10.1f ms\n", name, stall.wallMs, stall.cpuMs,
                    msSince(total));
    }

    const Hold &longest() const { return m_longest; }

private:
    TimedApplication<QApplication> &m_app;
    MainWindow &m_window;
    ScanListController &m_views;
    Hold m_longest;
};

int main(int argc, char **argv) {
    // Frames are drawn on the GUI thread, so that they count.
    qputenv("QSG_RENDER_LOOP", "basic");
    TimedApplication<QApplication> app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1'000'000;
    auto files = makeFiles(count);
    std::printf("found files: %d\n", count);

    ScanListController views;
    for (auto &file : files)
        views.addFoundFile(file.get());
    views.processNewFiles();
    views.buildViews();
    while (views.isBuilding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    MainWindow window;
    window.rootContext()->setContextProperty(QStringLiteral("scanListController"), &views);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    PageBench bench(app, window, views);
    using C = ScanListController;

    std::printf("%-46s %-21s %s\n", "", "longest GUI stall", "");
    std::printf("%-46s %11s %11s %13s\n", "step", "passed", "run", "to done");
    bench.measure(
        "show the page",
        [&] {
            QMetaObject::invokeMethod(
                window.rootObject(), "changePage",
                Q_ARG(QVariant, QStringLiteral("screens/scan-recover/select-files.qml")));
        },
        [&] { return bench.item(QStringLiteral("folder0")) != nullptr; });
    bench.measure("Path view", [&] { bench.click(QStringLiteral("tab%1").arg(C::PathView)); });
    bench.measure("Date view", [&] { bench.click(QStringLiteral("tab%1").arg(C::DateView)); });
    bench.measure("Type view", [&] { bench.click(QStringLiteral("tab%1").arg(C::TypeView)); });
    bench.measure("expand Images",
                  [&] { bench.click(QStringLiteral("folder0"), QPointF(12, 15)); });
    bench.measure("files of jpg (~10 % of the files)",
                  [&] { bench.click(QStringLiteral("folder1")); });
    std::printf("  jpg rows: %d\n", views.fileCount());
    bench.measure("scroll to the last file", [&] {
        QMetaObject::invokeMethod(bench.item(QStringLiteral("fileList")), "positionViewAtEnd");
    });
    bench.measure("scroll back to the first", [&] {
        QMetaObject::invokeMethod(bench.item(QStringLiteral("fileList")),
                                  "positionViewAtBeginning");
    });
    bench.measure("sort by name", [&] { bench.click(QStringLiteral("nameHeader")); });
    bench.measure("sort by the next column", [&] { bench.click(QStringLiteral("nextColumn")); });
    bench.measure("click a file (preview)", [&] { bench.click(QStringLiteral("file2")); });
    bench.measure("tick a file", [&] { bench.click(QStringLiteral("file3"), QPointF(16, 14)); });
    bench.measure("select all", [&] { bench.click(QStringLiteral("selectAll")); });
    bench.measure("Selected view (all selected)",
                  [&] { bench.click(QStringLiteral("tab%1").arg(C::SelectedView)); });
    bench.measure("deselect all", [&] { bench.click(QStringLiteral("selectAll")); });
    bench.measure("Search view", [&] { bench.click(QStringLiteral("tab%1").arg(C::SearchView)); });
    bench.measure("search \"img_12\"", [&] {
        QQuickItem *field = bench.item(QStringLiteral("searchField"));
        field->setProperty("text", QStringLiteral("img_12"));
        QMetaObject::invokeMethod(field, "accepted");
    });
    std::printf("%-46s %8.1f ms %8.1f ms\n", "longest GUI stall on the page",
                bench.longest().wallMs, bench.longest().cpuMs);
    return 0;
}
