// What the scale benchmarks share: the synthetic found files, the heap in
// use, and the time the GUI thread is held by a call or by any event.
#pragma once

#include "recover/filedetail.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace bench {

inline size_t heapInUse() {
    return mallinfo2().uordblks;
}

inline double msSince(const QElapsedTimer &timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// The time this thread has run, in milliseconds.
inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// How long the GUI thread was held: time passed and time run.
struct Hold {
    double wallMs = 0;
    double cpuMs = 0;
    void keepLonger(const Hold &other) {
        wallMs = std::max(wallMs, other.wallMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
    }
};

template <typename F>
Hold timed(F &&work) {
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    work();
    return {msSince(timer), threadCpuMs() - cpuStart};
}

// Times every event the GUI thread handles, keeping the longest.
template <typename Application>
class TimedApplication : public Application {
public:
    using Application::Application;
    Hold longestEvent;

    bool notify(QObject *receiver, QEvent *event) override {
        if (m_depth > 0)
            return Application::notify(receiver, event);
        ++m_depth;
        bool handled = false;
        longestEvent.keepLonger(timed([&] { handled = Application::notify(receiver, event); }));
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// `count` found files in folders of folders, of ten types, with sizes, dates
// and qualities drawn from a fixed seed.
inline std::vector<std::unique_ptr<FileDetail>> makeFiles(int count) {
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

} // namespace bench
