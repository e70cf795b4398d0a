#pragma once

#include <QString>

namespace vorel {

// Makes assistive technology see every log pane as a read-only multi-line text (its whole
// text, ranges, caret and selection, boundaries, character geometry). Once per program; the
// pane calls it when it is made.
void installLogPaneAccessibility();

// The log's text as assistive technology is given it: the same characters, but for NUL, which
// the accessibility bus cannot carry in a text (the text would end there), as the symbol for
// null U+2400.
QString textForAssistiveTechnology(QString text);

} // namespace vorel
