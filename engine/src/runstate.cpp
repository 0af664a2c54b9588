/*
 * Writes qzr.dat, reports scan progress and takes control messages from the controller's window
 * for the scan loops. DatFile keeps a sticky failure flag, so only close() tells whether every
 * write went through. scanProgress maps the scan offset onto progressBase..980. reportProgress
 * drops repeats and anything after a Stop. pollMessages and continueAfterPoll turn Stop, Pause and
 * Continue into changes of RunState that the loops check.
 */
#include "runstate.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace qzr {

bool DatFile::create(const std::string &path, const std::string &device) {
    close();
    m_failed = false;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    // A short header write still returns true here; m_failed keeps the failure until close()
    // reports it.
    const std::string header = deviceHeader(device);
    m_failed = std::fwrite(header.data(), 1, header.size(), m_file) != header.size();
    return true;
}

void DatFile::write(const FoundFile &file) {
    if (!m_file)
        return;
    const std::string record = datRecord(file);
    if (std::fwrite(record.data(), 1, record.size(), m_file) != record.size())
        m_failed = true;
}

bool DatFile::close() {
    if (!m_file)
        return false;
    // fclose runs even when an earlier write failed, so the handle is always released before the
    // result is combined.
    const bool ok = std::fclose(m_file) == 0 && !m_failed;
    m_file = nullptr;
    return ok;
}

std::string logsPath(const std::string &name) {
    return "Logs/" + name;
}

int32_t scanProgress(const RunState &run) {
    // A zero or negative scanEnd would divide by zero, so the base alone is reported.
    if (run.scanEnd <= 0)
        return run.progressBase;
    const int64_t span = 980 - run.progressBase;
    // The 128-bit product keeps span * offset from overflowing on large devices. With base 10,
    // scanEnd 1,000,000 and offset 500,000, the result is 10 + 970 * 500,000 / 1,000,000 = 495.
    return static_cast<int32_t>(run.progressBase +
                                static_cast<__int128>(span) * run.currentOffset / run.scanEnd);
}

void reportProgress(RunState &run, int32_t value) {
    if (run.stopped || value == run.lastProgress)
        return;
    value = std::min(value, 1000);
    run.lastProgress = value;
    run.log.info("Progress: %d", value);
    std::printf("Progress: %d\n", value);
    std::fflush(stdout);
    const zelwire::WindowMessage message = zelwire::progressMessage(value);
    if (run.window.fd() >= 0)
        zelwire::sendFrom(run.window.fd(), run.windowTitle, message);
    else
        zelwire::sendWindowMessage(run.windowTitle, message);
}

int32_t pollMessages(RunState &run) {
    // The "window procedure": one datagram becomes the pending message.
    if (auto message = run.window.receive()) {
        run.log.info("messageReceived :: type: %d, size: %d", message->type, message->size);
        // A newly received datagram replaces any message still pending. Messages are then handled
        // from pendingMessage alone.
        run.pendingMessage = *message;
    }
    if (!run.pendingMessage)
        return 0;
    const zelwire::WindowMessage message = *run.pendingMessage;
    // The message is cleared before it is handled, so each one acts once.
    run.pendingMessage.reset();
    run.log.info("ipcReceiveMessage :: New message: %d, size: %d", message.type, message.size);
    switch (message.type) {
    case zelwire::MessageStop:
        // The payload is cut at its first NUL or at `size` bytes, whichever comes first.
        run.recoveryFilename.assign(
            reinterpret_cast<const char *>(message.payload.data()),
            strnlen(reinterpret_cast<const char *>(message.payload.data()), size_t(message.size)));
        run.log.info("handleReceivedMessage :: Stop: size: %d, m_recoveryFilename: %s",
                     message.size, run.recoveryFilename.c_str());
        break;
    case zelwire::MessagePause:
        run.runState = RunPaused;
        run.log.info("handleReceivedMessage :: Pause: size: %d", message.size);
        break;
    case zelwire::MessageContinue:
        run.runState = RunRunning;
        run.log.info("handleReceivedMessage :: Continue: size: %d", message.size);
        break;
    default:
        break;
    }
    return message.type;
}

void stopScan(RunState &run) {
    // Progress is sent before `stopped` is set, because reportProgress ignores every value once
    // `stopped` is true.
    reportProgress(run, 980);
    run.stopped = true;
}

bool continueAfterPoll(RunState &run, int pauseSleepMs) {
    if (pollMessages(run) == zelwire::MessageStop)
        return false;
    // A Continue ends the wait. A Stop that arrives while paused returns false at once.
    while (run.runState == RunPaused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseSleepMs));
        if (pollMessages(run) == zelwire::MessageStop)
            return false;
    }
    return true;
}

} // namespace qzr
