#pragma once

#include <QtGlobal>

namespace vorel {

class LogStore;

// What the event log asks of the pane that shows it. The pane reads the lines from the store
// the log hands it, and is told when a line was appended, when the log was emptied and when
// it dropped its oldest lines.
class LogView {
public:
    virtual ~LogView() = default;

    // The store to show, for as long as the log lives (null: nothing to show).
    virtual void showStore(const LogStore* store) = 0;
    // A line was appended: the caret goes to the end of that line and it comes into view.
    virtual void lineAppended() = 0;
    // The log was emptied.
    virtual void logCleared() = 0;
    // The log dropped its oldest lines and its first line now says so: every line after that
    // first one is `lines` lines and every position after it `characters` characters nearer
    // the start than before; a line or a position that went is now in the first line. Told
    // when the line that took the log past its bound is in the store, before lineAppended.
    virtual void linesDropped(qsizetype lines, qsizetype characters) = 0;
};

} // namespace vorel
