#pragma once

namespace vorel {

class LogStore;

// What the event log asks of the pane that shows it. The pane reads the lines from the store
// the log hands it, and is told when a line was appended and when the log was emptied.
class LogView {
public:
    virtual ~LogView() = default;

    // The store to show, for as long as the log lives (null: nothing to show).
    virtual void showStore(const LogStore* store) = 0;
    // A line was appended: the caret goes to the end of that line and it comes into view.
    virtual void lineAppended() = 0;
    // The log was emptied.
    virtual void logCleared() = 0;
};

} // namespace vorel
