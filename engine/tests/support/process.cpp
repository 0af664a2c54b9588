/*
 * Runs a program as a forked child in a working folder, with its standard output sent to `.stdout`
 * there, and reads that output back once the child has ended. wait() polls for the exit against a
 * deadline and kills the child when the deadline passes. Either way it then sets m_pid to -1, so
 * the destructor no longer signals or reaps it. runEngine combines starting, waiting with the
 * default limit and handing back the output.
 */
#include "process.h"

#include "testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qzr::test {

EngineProcess::EngineProcess(const std::string &program, const std::vector<std::string> &args,
                             const std::string &workDir)
    : m_outputPath(workDir + "/.stdout") {
    // execv takes non-const pointers; the strings themselves are never modified, and the child's
    // copy of memory keeps them valid until the exec.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        const int out = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 marks a failed open, redirect or chdir, which keeps it apart from 127, a failed
        // execv.
        if (out < 0 || dup2(out, 1) < 0 || chdir(workDir.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

EngineProcess::~EngineProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int EngineProcess::wait(int timeoutMs) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // With WNOHANG the call returns 0 while the child still runs; the 10 ms sleeps let the
    // deadline be checked between polls, and any nonzero return ends the loop.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    // The output is read only after the child is reaped, so everything it wrote is in the file.
    m_output = readFile(m_outputPath);
    // Only a normal exit yields 0 to 255; death by a signal gives -1, as a timeout does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runEngine(const std::string &program, const std::vector<std::string> &args,
              const std::string &workDir, std::string *output) {
    EngineProcess process(program, args, workDir);
    const int status = process.wait();
    if (output)
        *output = process.output();
    return status;
}

} // namespace qzr::test
