// Scale of the found-file views: indexes N synthetic found files handed over
// from a producer thread in steps of 500, then browses, sorts, selects and
// searches them. For each operation it prints the longest time the GUI
// thread was held (the call itself or any event handled until the work it
// started on pool threads has been taken in), both as time passed and as
// time the thread ran (the machine may be busy with other work), the time
// until done, and how much heap the views take per file.
//
// usage: bench_views [FILES]   (default 1000000)
#include "benchsupport.h"
#include "found/scanlistcontroller.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

using namespace bench;

int main(int argc, char **argv) {
    TimedApplication<QCoreApplication> app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1'000'000;
    auto files = makeFiles(count);
    std::printf("found files: %d\n", count);

    ScanListController controller;
    const size_t heapBefore = heapInUse();

    // The scan hands files over from its own thread; every 500 the GUI
    // thread indexes what has arrived. The producer keeps at most two steps
    // ahead, as the scan does when it yields after every 500 files.
    std::atomic<int> handed = 0;
    std::atomic<int> indexedSoFar = 0;
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (auto &file : files) {
            while (handed.load() - indexedSoFar.load() >= 1000)
                QThread::yieldCurrentThread();
            controller.addFoundFile(file.get());
            handed.fetch_add(1, std::memory_order_release);
        }
    }));
    Hold longestStep;
    double stepsMs = 0;
    int steps = 0;
    QElapsedTimer wall;
    wall.start();
    producer->start();
    int indexed = 0;
    while (indexed < count) {
        const int now = handed.load(std::memory_order_acquire);
        if (now - indexed >= 500 || now == count) {
            const Hold step = timed([&] { controller.processNewFiles(); });
            longestStep.keepLonger(step);
            stepsMs += step.wallMs;
            ++steps;
            indexed = controller.foundFiles();
            indexedSoFar.store(indexed);
        } else {
            QThread::yieldCurrentThread();
        }
    }
    producer->wait();
    std::printf("%-46s %8.1f ms over %d steps (longest %.1f ms, run %.1f ms; mean %.2f ms)\n",
                "indexing in steps of 500", double(wall.elapsed()), steps, longestStep.wallMs,
                longestStep.cpuMs, stepsMs / std::max(1, steps));

    // One operation: the call, then the event loop until what it started on
    // pool threads has been taken in.
    Hold longestStall;
    auto measure = [&](const char *name, auto &&operation) {
        QElapsedTimer total;
        total.start();
        Hold stall = timed(operation);
        app.longestEvent = {};
        while (controller.isBuilding() || controller.searchRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents(); // deferred deletions
        stall.keepLonger(app.longestEvent);
        longestStall.keepLonger(stall);
        std::printf("%-46s %8.1f ms %8.1f ms %10.1f ms\n", name, stall.wallMs, stall.cpuMs,
                    msSince(total));
    };
    std::printf("%-46s %-21s %s\n", "", "longest GUI stall", "");
    std::printf("%-46s %11s %11s %13s\n", "operation", "passed", "run", "to done");

    measure("build views", [&] { controller.buildViews(); });
    std::printf("%-46s %8.1f bytes per file\n", "heap of the views",
                double(heapInUse() - heapBefore) / count);
    using C = ScanListController;
    measure("Path view", [&] { controller.setCurrentView(C::PathView); });
    measure("expand the root's first folder", [&] { controller.updateExpand(1); });
    measure("collapse it", [&] { controller.updateExpand(1); });
    measure("Date view", [&] { controller.setCurrentView(C::DateView); });
    measure("Date view by date modified",
            [&] { controller.setFolderDateColumn(C::FolderDateModifiedColumn); });
    measure("Type view", [&] { controller.setCurrentView(C::TypeView); });
    measure("expand Images", [&] { controller.updateExpand(0); });
    measure("file rows of jpg (~10 % of the files)", [&] { controller.updateFiles(1); });
    std::printf("  jpg rows: %d\n", controller.fileCount());
    measure("read the first 100 file rows", [&] {
        for (int i = 0; i < 100; ++i)
            (void)controller.getFile(i)->mimeType();
    });
    measure("sort jpg rows by size", [&] { controller.setFileColumn(C::SizeColumn); });
    measure("sort jpg rows by type", [&] { controller.setFileColumn(C::TypeColumn); });
    measure("sort jpg rows by date created",
            [&] { controller.setFileColumn(C::DateCreatedColumn); });
    measure("sort jpg rows by name", [&] { controller.setNameSelected(true); });
    measure("reverse the order", [&] { controller.changeOrder(); });
    measure("file rows of png, then jpg before they come", [&] {
        controller.updateFiles(2);
        controller.updateFiles(1);
    });
    measure("select one file", [&] { controller.updateFileSelection(0, 1); });
    measure("select the jpg folder", [&] { controller.updateFolderSelection(1, true); });
    measure("clear the jpg files by the header box",
            [&] { controller.updateHeaderFileSelection(1); });
    measure("select all", [&] { controller.selectAllItems(true); });
    measure("Path view (all selected)", [&] { controller.setCurrentView(C::PathView); });
    measure("Selected view (all selected)", [&] { controller.setCurrentView(C::SelectedView); });
    measure("deselect all", [&] { controller.selectAllItems(false); });
    measure("search by name \"img_12\"", [&] { controller.search(QStringLiteral("img_12")); });
    measure("search by size 10..20 MiB",
            [&] { controller.searchBySize(QStringLiteral("10"), QStringLiteral("20")); });
    measure("search by name \"img_\" (every file)",
            [&] { controller.search(QStringLiteral("img_")); });
    measure("Search view", [&] { controller.setCurrentView(C::SearchView); });
    controller.updateExpand(0);
    measure("file rows of the first searched extension", [&] { controller.updateFiles(1); });
    std::printf("%-46s %8.1f bytes per file\n", "heap of the views with all of them built",
                double(heapInUse() - heapBefore) / count);
    measure("reset", [&] { controller.reset(); });
    std::printf("%-46s %8.1f ms %8.1f ms\n", "longest GUI stall after indexing",
                longestStall.wallMs, longestStall.cpuMs);
    return 0;
}
