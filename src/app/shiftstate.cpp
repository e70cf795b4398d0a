/*
 * Translates Qt's modifier flags into the link constants' bits, testing each flag independently.
 */
#include "app/shiftstate.h"

#include "link/linkconstants.h"

namespace vorel {

int shiftState(Qt::KeyboardModifiers modifiers)
{
    // Stays 0 when none of the three is held; Meta and keypad flags add nothing.
    int bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= link::kShiftBit;
    if (modifiers & Qt::ControlModifier)
        bits |= link::kCtrlBit;
    if (modifiers & Qt::AltModifier)
        bits |= link::kAltBit;
    return bits;
}

} // namespace vorel
