#include "results.h"

#include "runstate.h"
#include "savedstate.h"

#include <ctime>
#include <string>

namespace qzr {

namespace {

std::string now() {
    return timeText(std::time(nullptr));
}

void writeSignatureFiles(RunState &run) {
    for (const auto &[pointer, file] : run.signatureFiles) {
        if (!file.isDirectory)
            run.dat.write(file);
    }
    run.log.info("All written %s", now().c_str());
}

} // namespace

bool writeResults(RunState &run) {
    run.log.info("Analysis start %s", now().c_str());
    run.log.info("Info written %s", now().c_str());
    bool ok = true;
    if (run.stopped) {
        std::string error;
        ok = writeSavedState(run, logsPath("qzr.stt"), error);
        if (!ok)
            run.log.error("writeResults :: %s", error.c_str());
    }
    reportProgress(run, 985);
    writeSignatureFiles(run);
    run.signatureFiles.clear();
    return ok;
}

} // namespace qzr
