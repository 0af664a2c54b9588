/*
 * Builds the three pool jobs on the runner's own pool. On destruction it cancels them and waits
 * until the pool is idle.
 */
#include "found/jobrunner.h"

JobRunner::JobRunner(std::function<void()> filesArranged, std::function<void()> selectedBuilt,
                     std::function<void()> searchFinished)
    : m_files(m_pool, std::move(filesArranged))
    , m_selected(m_pool, std::move(selectedBuilt))
    , m_search(m_pool, std::move(searchFinished)) {}

JobRunner::~JobRunner() {
    cancelAll();
}

void JobRunner::cancelAll() {
    m_files.cancel();
    m_selected.cancel();
    m_search.cancel();
    // Also waits for the dispose tasks, which run on the same pool.
    m_pool.waitForDone();
}
