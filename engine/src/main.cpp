/*
 * Program entry: runs one engine job with the standard detector list.
 */
#include "engine.h"
#include "registry.h"

int main(int argc, char **argv) {
    return qzr::engineMain(argc, argv, qzr::registerDetectors);
}
