// Runs an engine binary as a child process in a given working directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qzr::test {

class EngineProcess {
public:
    EngineProcess(const std::string &program, const std::vector<std::string> &args,
                  const std::string &workDir);
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // The exit status as the 8-bit value a shell sees, or -1 on a signal or
    // after `timeoutMs` (the child is then killed).
    int wait(int timeoutMs = 120000);
    const std::string &output() const { return m_output; } // stdout, after wait()

private:
    pid_t m_pid = -1;
    std::string m_outputPath;
    std::string m_output;
};

// Starts, waits and returns the exit status.
int runEngine(const std::string &program, const std::vector<std::string> &args,
              const std::string &workDir, std::string *output = nullptr);

} // namespace qzr::test
