// Scale of the found-file views: indexes N synthetic found files handed over
// from a producer thread in steps of 500, then browses, sorts, selects and
// searches them, printing how long each step held the GUI thread and how
// much heap the views take per file.
//
// usage: bench_views [FILES]   (default 1000000)
#include "found/scanlistcontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Times one GUI-thread step and keeps the longest.
struct Stopwatch {
    double longestMs = 0;
    double totalMs = 0;
    int steps = 0;
    template <typename F>
    double time(F &&step) {
        QElapsedTimer timer;
        timer.start();
        step();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        longestMs = std::max(longestMs, ms);
        totalMs += ms;
        ++steps;
        return ms;
    }
};

std::vector<std::unique_ptr<FileDetail>> makeFiles(int count) {
    static const char *const extensions[] = {"jpg", "png", "docx", "pdf", "mp4",
                                             "mp3", "txt", "cpp",  "zip", "dat"};
    std::mt19937_64 random(42);
    std::vector<std::unique_ptr<FileDetail>> files;
    files.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto file = std::make_unique<FileDetail>();
        const quint64 r = random();
        file->path = "Users\\user" + QByteArray::number(r % 8) + "\\Folder" +
                     QByteArray::number((r >> 8) % 50) + "\\Sub" +
                     QByteArray::number((r >> 16) % 40) + "\\IMG_" + QByteArray::number(i) + "." +
                     extensions[(r >> 24) % 10];
        file->size = (r >> 32) % (64ULL << 20);
        file->flags = quint8((r >> 40) % 16);
        file->created = qint64(1'300'000'000'000LL + qint64((r >> 20) % 400'000'000'000LL));
        file->modified = file->created + 1000;
        file->accessed = file->created + 2000;
        file->index = quint64(i);
        files.push_back(std::move(file));
    }
    return files;
}

void report(const char *step, double ms) {
    std::printf("%-44s %10.1f ms\n", step, ms);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1'000'000;
    auto files = makeFiles(count);
    std::printf("found files: %d\n", count);

    ScanListController controller;
    const size_t heapBefore = heapInUse();

    // The scan hands files over from its own thread; every 500 the GUI
    // thread indexes what has arrived.
    // The producer keeps at most two steps ahead, as the scan does when it
    // yields after every 500 files.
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
    Stopwatch indexing;
    QElapsedTimer wall;
    wall.start();
    producer->start();
    int indexed = 0;
    while (indexed < count) {
        const int now = handed.load(std::memory_order_acquire);
        if (now - indexed >= 500 || now == count) {
            indexing.time([&] { controller.processNewFiles(); });
            indexed = controller.foundFiles();
            indexedSoFar.store(indexed);
        } else {
            QThread::yieldCurrentThread();
        }
    }
    producer->wait();
    Stopwatch gui;
    report("build views", gui.time([&] { controller.buildViews(); }));
    const size_t heapAfter = heapInUse();
    std::printf("%-44s %10.1f ms over %d steps (longest %.1f ms, mean %.2f ms)\n",
                "indexing in steps of 500", double(wall.elapsed()), indexing.steps,
                indexing.longestMs, indexing.totalMs / std::max(1, indexing.steps));
    std::printf("%-44s %10.1f bytes per file\n", "heap of the views",
                double(heapAfter - heapBefore) / count);

    report("Path view", gui.time([&] { controller.setCurrentView(ScanListController::PathView); }));
    report("expand the root's first folder", gui.time([&] { controller.updateExpand(1); }));
    report("Date view", gui.time([&] { controller.setCurrentView(ScanListController::DateView); }));
    report("Type view", gui.time([&] { controller.setCurrentView(ScanListController::TypeView); }));
    report("expand Images", gui.time([&] { controller.updateExpand(0); }));
    report("file rows of jpg (~10 % of the files)", gui.time([&] { controller.updateFiles(1); }));
    std::printf("  jpg rows: %d\n", controller.fileCount());
    report("read the first 100 file rows", gui.time([&] {
        for (int i = 0; i < 100; ++i)
            (void)controller.getFile(i)->mimeType();
    }));
    report("sort jpg rows by size",
           gui.time([&] { controller.setFileColumn(ScanListController::SizeColumn); }));
    report("sort jpg rows by name", gui.time([&] { controller.setNameSelected(true); }));
    report("select one file", gui.time([&] { controller.updateFileSelection(0, 1); }));
    report("select the jpg folder", gui.time([&] { controller.updateFolderSelection(1, true); }));
    report("select all", gui.time([&] { controller.selectAllItems(true); }));
    report("Selected view (all selected)",
           gui.time([&] { controller.setCurrentView(ScanListController::SelectedView); }));
    report("deselect all", gui.time([&] { controller.selectAllItems(false); }));

    // The searches run on a pool thread; the GUI thread only starts them and
    // files the result. A 5 ms timer shows how long the event loop stalls.
    auto timedSearch = [&](const char *name, auto start) {
        Stopwatch steps;
        qint64 longestGap = 0;
        QElapsedTimer gap;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, gap.restart()); });
        QElapsedTimer total;
        total.start();
        gap.start();
        ticker.start();
        steps.time([&] { start(); });
        while (controller.searchRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ticker.stop();
        std::printf("%-44s %10.1f ms (start %.1f ms, longest event-loop gap %lld ms)\n", name,
                    double(total.elapsed()), steps.longestMs, longestGap);
    };
    timedSearch("search by name \"img_12\"", [&] { controller.search(QStringLiteral("img_12")); });
    timedSearch("search by size 10..20 MiB",
                [&] { controller.searchBySize(QStringLiteral("10"), QStringLiteral("20")); });
    report("Search view",
           gui.time([&] { controller.setCurrentView(ScanListController::SearchView); }));
    report("reset", gui.time([&] { controller.reset(); }));
    std::printf("%-44s %10.1f ms\n", "longest GUI step after indexing", gui.longestMs);
    return 0;
}
