#pragma once

#include "monitor/monitorformat.h"

#include "monitor/monitorrow.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace vorel {

class LineRecorder;

// One row as a line of a saved record: the columns the window shows, joined by tabs, each with
// its control characters as the log pane shows them (a tab as U+2409).
QString savedRowLine(const RowTexts& texts);

// What a saved record holds, taken from the recorder at one moment: the rows share their bytes
// with the recorder's (nothing is copied), so a snapshot is quick to take and can be written
// on another thread while the recorder goes on.
struct RecordSnapshot {
    qint64 sentBytes = 0;
    qint64 receivedBytes = 0;
    qint64 droppedBytes = 0;
    qint64 keptBound = 0;
    std::vector<MonitorRow> rows;
};
RecordSnapshot snapshotOf(const LineRecorder& recorder);

// Writes the whole record to path as UTF-8 text, CR LF line ends: a title line with the time
// of saving and the counters, a line of column titles, the count of dropped bytes when there
// is one, then one line a row as the window shows it; a frame row is followed by all the
// frame's bytes kept, as hex, indented. The file is written in full or not at all (a failure
// leaves an earlier file of that name as it was, and nothing of the new one), and never
// through a symbolic link: a path that is one is refused. Returns an empty text on success,
// else what went wrong, in the system's words ("No space left on device").
QString saveRecord(const RecordSnapshot& record, const QString& path, const QDateTime& savedAt);
QString saveRecord(const LineRecorder& recorder, const QString& path, const QDateTime& savedAt);

// "vorel-monitor-20260101-120000.txt" for the time given.
QString defaultRecordName(const QDateTime& time);

} // namespace vorel
