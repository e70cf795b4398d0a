#pragma once

#include <Qt>

namespace vorel {

// The state of the modifier keys as one number: Shift 1, Ctrl 2, Alt 4, added together.
int shiftState(Qt::KeyboardModifiers modifiers);

} // namespace vorel
