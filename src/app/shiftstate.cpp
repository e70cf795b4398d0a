#include "app/shiftstate.h"

#include "app/appconstants.h"

namespace vorel {

int shiftState(Qt::KeyboardModifiers modifiers)
{
    int bits = 0;
    if (modifiers & Qt::ShiftModifier)
        bits |= app::kShiftBit;
    if (modifiers & Qt::ControlModifier)
        bits |= app::kCtrlBit;
    if (modifiers & Qt::AltModifier)
        bits |= app::kAltBit;
    return bits;
}

} // namespace vorel
