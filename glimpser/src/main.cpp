// glimpser INPUT KIND: draws the first page of the document INPUT (KIND 1
// Word, 2 Excel, 3 PowerPoint, 4 PDF) and prints the picture's absolute path,
// or "PREVIEW_UNAVAILABLE". Exit code 1 with fewer than two arguments.
#include "answer.h"
#include "previewgenerator.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr unsigned TimeLimitSeconds = 20;

// At the time limit, and when glimpser is told to end, the work goes at once;
// the run then removes its files and ends. The answer is "unavailable".
void onEnd(int) {
    PreviewGenerator::abandon();
    Answer::giveUnavailable();
}

void installHandlers() {
    struct sigaction action = {};
    action.sa_handler = onEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGALRM, SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
    // The caller's end ends this run too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 1;
    installHandlers();
    alarm(TimeLimitSeconds);
    bool isNumber = false;
    const int kind = arguments.at(2).toInt(&isNumber);
    const QByteArray answer = PreviewGenerator(arguments.at(1), isNumber ? kind : 0).run();
    Answer::give(answer.constData(), std::size_t(answer.size()));
    return 0;
}
