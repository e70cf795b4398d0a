#pragma once

namespace vorel {

// Makes assistive technology see every log pane as a read-only multi-line text (its whole
// text, ranges, caret and selection, boundaries, character geometry). Once per program; the
// pane calls it when it is made.
void installLogPaneAccessibility();

} // namespace vorel
