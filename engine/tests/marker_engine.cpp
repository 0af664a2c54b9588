// The engine with the tests' marker detectors in place of the real ones.
#include "engine.h"
#include "support/testsupport.h"

int main(int argc, char **argv) {
    return qzr::engineMain(argc, argv, qzr::test::registerMarkers);
}
