/*
 * Maps each custom pass type to the erase task's fill code; Zero and any unknown value give
 * FillZero.
 */
#include "erasecustompass.h"

#include "erase/erasepattern.h"

int EraseCustomPass::fillType() const {
    switch (m_type) {
    case Random:
        return FillRandom;
    case Custom:
        return FillCustom;
    case One:
        return FillFF;
    case Zero:
        break;
    }
    return FillZero;
}
