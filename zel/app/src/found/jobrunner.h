// The pool jobs of the found-file views. Work over many files that the user
// waits for runs on a pool thread over a snapshot: the file rows of a large
// folder in their order, the Selected view and a search. Its result is taken
// in on the GUI thread, unless the user has moved on since it started.
//
// Owns: the thread pool and, per kind of job, the future of the job started
// last. Does not own what the jobs read: the records must outlive the runner,
// whose destruction cancels the jobs and waits for them.
//
// Contract: GUI thread only. A job's work reads only what it captured and the
// records' fixed fields, and returns false soon after it sees itself
// canceled. Starting a job of one kind replaces the one before; a job
// replaced or canceled is stale and its result is never handed out. The
// `finished` callback of a kind runs on the GUI thread whenever one of its
// jobs ends, stale or not; take() tells whether there is a result to take in.
#pragma once

#include "found/viewindex.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

template <typename Result>
class PoolJob {
public:
    using Canceled = std::function<bool()>;

    PoolJob(QThreadPool &pool, std::function<void()> finished)
        : m_pool(pool) {
        QObject::connect(&m_watcher, &QFutureWatcherBase::finished, std::move(finished));
    }
    PoolJob(const PoolJob &) = delete;
    PoolJob &operator=(const PoolJob &) = delete;

    // Runs `work(Result &, const Canceled &)` on a pool thread; it fills the
    // result and returns true, or returns false when canceled first.
    template <typename Work>
    void start(Work work) {
        cancel();
        m_current = true;
        m_watcher.setFuture(
            QtConcurrent::run(&m_pool, [work = std::move(work)](QPromise<Result> &promise) mutable {
                Result result{};
                if (work(result, [&promise] { return promise.isCanceled(); }))
                    promise.addResult(std::move(result));
            }));
    }
    void cancel() {
        m_watcher.future().cancel();
        m_current = false;
    }
    // Whether the job started last has yet to be taken in.
    bool pending() const { return m_current; }
    // The result of the job started last, once it has ended uncanceled;
    // handed out once.
    std::optional<Result> take() {
        QFuture<Result> future = m_watcher.future();
        if (!m_current || !future.isFinished() || future.resultCount() == 0)
            return std::nullopt;
        m_current = false;
        return future.takeResult();
    }

private:
    QThreadPool &m_pool;
    QFutureWatcher<Result> m_watcher;
    bool m_current = false;
};

class JobRunner {
public:
    using Tree = std::shared_ptr<ViewNode>; // a view's tree, built off the GUI thread

    // The callbacks run when a job of each kind ends.
    JobRunner(std::function<void()> filesArranged, std::function<void()> selectedBuilt,
              std::function<void()> searchFinished);
    ~JobRunner();
    JobRunner(const JobRunner &) = delete;
    JobRunner &operator=(const JobRunner &) = delete;

    PoolJob<std::vector<FileRow>> &files() { return m_files; }
    PoolJob<Tree> &selected() { return m_selected; }
    PoolJob<Tree> &search() { return m_search; }
    // Whether file rows or the Selected view are still being built.
    bool isBuilding() const { return m_files.pending() || m_selected.pending(); }

    // Cancels every job and waits until none runs: the caller may then free
    // the records the jobs read.
    void cancelAll();
    // Frees `garbage` on a pool thread.
    template <typename Garbage>
    void dispose(std::unique_ptr<Garbage> garbage) {
        Garbage *raw = garbage.release();
        m_pool.start([raw] { delete raw; });
    }

private:
    QThreadPool m_pool; // before the jobs, which use it
    PoolJob<std::vector<FileRow>> m_files;
    PoolJob<Tree> m_selected;
    PoolJob<Tree> m_search;
};
