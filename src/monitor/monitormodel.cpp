/*
 * Shows a LineRecorder as a table whose size changes only in sync(). The model keeps the range of
 * row ids it last announced to the view, and sync() moves that range to the recorder's present one
 * with the matching insert and remove signals. Cell contents are not copied: data() looks a row up
 * in the recorder by its id when a view asks, so a row can be gone by then and a placeholder takes
 * its place. An extra top row appears while the dropped count is above zero, and every conversion
 * between table row and id has to allow for it.
 */
#include "monitor/monitormodel.h"

#include "monitor/linerecorder.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

namespace vorel {

namespace {

// In the order of the Column enum, since headerData() uses the section as the index. The array of
// columns in data() depends on the same order.
const char* const kColumnTitles[] = {"Time", "Direction", "Port", "Hex", "Text", "Meaning"};
constexpr char kDroppedRowText[] = "(dropped)";
constexpr char kFaultMarker[] = "!!";

constexpr qsizetype kToolTipLine = 96;

// The window shows the hex and the text of a row's first this many bytes, then "…" (more than
// a column shows; the whole row is in its tool tip and in a saved record).
constexpr qsizetype kShownBytes = 32;

// A long text in lines of kToolTipLine characters, so its tool tip stays on the screen.
QString inLines(const QString& text)
{
    QString lines;
    // A text of 200 characters becomes lines of 96, 96 and 8. The min() keeps the last slice
    // inside the text, which sliced() requires.
    for (qsizetype at = 0; at < text.size(); at += kToolTipLine) {
        if (at > 0) {
            lines += QLatin1Char('\n');
        }
        lines += QStringView(text).sliced(at, std::min(kToolTipLine, text.size() - at));
    }
    return lines;
}

} // namespace

MonitorModel::MonitorModel(const LineRecorder& recorder, QObject* parent)
    : QAbstractTableModel(parent), m_recorder(recorder)
{
    // An empty range at the recorder's first id, so that the sync() below inserts every row
    // already held. The recorder is kept by reference and has to outlive the model.
    m_first = m_end = recorder.firstId();
    sync();
}

void MonitorModel::sync()
{
    // m_synced makes the first call go through, when both revisions may still be 0.
    if (m_synced && m_revision == m_recorder.revision()) {
        return;
    }
    m_synced = true;
    m_revision = m_recorder.revision();
    const quint64 first = m_recorder.firstId();
    const quint64 end = m_recorder.endId();

    // Rows the record no longer holds, in one removal at the top.
    if (first > m_first) {
        // Showing ids 10 to 19 with a record that now starts at 14 removes four rows. If it starts
        // at 25, all ten go and the range becomes empty at 25; ids 20 to 24 came and went unseen
        // and are never announced.
        const quint64 goneEnd = std::min(first, m_end);
        if (goneEnd > m_first) {
            // The dropped row is updated only further down, so this still describes the table the
            // view knows, which is what the removed row numbers must refer to.
            const int top = hasDroppedRow() ? 1 : 0;
            beginRemoveRows({}, top, top + int(goneEnd - m_first) - 1);
            m_first = goneEnd;
            endRemoveRows();
        }
        m_first = first;
        m_end = std::max(m_end, first);
    }

    // The top row with the count of dropped bytes.
    const qint64 dropped = m_recorder.droppedBytes();
    // hasDroppedRow() and with it rowCount() follow from m_dropped, so the value is set between
    // the begin and end calls, where Qt expects the row count to change. A cleared record brings
    // the count back to 0 and takes the row away.
    if ((dropped > 0) != hasDroppedRow()) {
        if (dropped > 0) {
            beginInsertRows({}, 0, 0);
            m_dropped = dropped;
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, 0);
            m_dropped = 0;
            endRemoveRows();
        }
    } else if (dropped != m_dropped) {
        m_dropped = dropped;
        emit dataChanged(index(0, 0), index(0, ColumnCount - 1));
    }

    // Worked out anew, because the step above may have added or removed the top row.
    const int top = hasDroppedRow() ? 1 : 0;
    // The last row shown may have grown.
    if (m_end > m_first) {
        const int last = top + int(m_end - m_first) - 1;
        emit dataChanged(index(last, 0), index(last, ColumnCount - 1));
    }
    // New rows, in one insertion at the end.
    if (end > m_end) {
        const int from = top + int(m_end - m_first);
        beginInsertRows({}, from, from + int(end - m_end) - 1);
        m_end = end;
        endInsertRows();
    }
}

int MonitorModel::rowCount(const QModelIndex& parent) const
{
    // Counted from the announced range, not from the recorder, which may have moved on since the
    // last sync(). A valid parent has no rows because the table is flat.
    return parent.isValid() ? 0 : int(m_end - m_first) + (hasDroppedRow() ? 1 : 0);
}

int MonitorModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const MonitorRow* MonitorModel::heldRow(int row) const
{
    // For the dropped row itself this would give the id before m_first, so data() deals with that
    // row before it gets here. The pointer returned leads into the recorder's own rows and must
    // not be kept once the recorder changes.
    const quint64 id = m_first + quint64(row - (hasDroppedRow() ? 1 : 0));
    if (id < m_recorder.firstId() || id >= m_recorder.endId()) {
        return nullptr;
    }
    return &m_recorder.row(id);
}

const RowTexts& MonitorModel::texts(int row) const
{
    const MonitorRow* held = heldRow(row);
    if (!held) {
        static const RowTexts dropped{{}, {}, {}, {}, QLatin1String(kDroppedRowText), {}};
        return dropped;
    }
    const quint64 id = m_first + quint64(row - (hasDroppedRow() ? 1 : 0));
    // A row's id is not enough to know the texts are current: the last row can grow, and a frame
    // can be marked as cut without another byte.
    if (id != m_cachedId || held->length != m_cachedLength || held->frameCut != m_cachedCut) {
        // Only the start of a long row: laying out kilobytes of hex for an elided cell would
        // cost the window more than the whole record does.
        m_cached = rowTexts(*held, kShownBytes);
        m_cachedId = id;
        m_cachedLength = held->length;
        m_cachedCut = held->frameCut;
    }
    return m_cached;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    if (hasDroppedRow() && index.row() == 0) {
        if ((role == Qt::DisplayRole || role == FullTextRole) && index.column() == TextColumn) {
            return droppedText(m_dropped, m_recorder.keptBound());
        }
        if (role == Qt::ForegroundRole) {
            return QBrush(m_colours.fault);
        }
        return {};
    }
    if (role == Qt::ToolTipRole || role == FullTextRole) {
        const MonitorRow* held = heldRow(index.row());
        if (!held) {
            // A row gone from the record still has its "(dropped)" cell, which is fetched through
            // the display role.
            return role == FullTextRole ? data(index, Qt::DisplayRole) : QVariant();
        }
        if (role == Qt::ToolTipRole && index.column() != HexColumn &&
            index.column() != TextColumn && index.column() != MeaningColumn) {
            return {};
        }
        // Made anew from the whole row and not cached, since the cache holds the shortened texts.
        const RowTexts full = rowTexts(*held);
        const QString* columns[] = {&full.time, &full.direction, &full.link,
                                    &full.hex,  &full.text,      &full.meaning};
        const QString& text = *columns[index.column()];
        return role == FullTextRole ? text : inLines(text);
    }
    if (role != Qt::DisplayRole && role != Qt::ForegroundRole) {
        return {};
    }
    const RowTexts& row = texts(index.row());
    if (role == Qt::ForegroundRole) {
        // Only status reports can match: the meaning of sent bytes starts with "<" or is empty,
        // and that of a frame starts with its kind.
        if (index.column() == MeaningColumn &&
            row.meaning.startsWith(QLatin1String(kFaultMarker))) {
            return QBrush(m_colours.fault);
        }
        if (index.column() == DirectionColumn) {
            return QBrush(row.direction == directionText(Direction::Sent) ? m_colours.sent
                                                                          : m_colours.received);
        }
        return {};
    }
    switch (index.column()) {
    case TimeColumn:
        return row.time;
    case DirectionColumn:
        return row.direction;
    case LinkColumn:
        return row.link;
    case HexColumn:
        return row.hex;
    case TextColumn:
        return row.text;
    case MeaningColumn:
        return row.meaning;
    default:
        return {};
    }
}

void MonitorModel::setColours(const Colours& colours)
{
    m_colours = colours;
    // An empty table has no last row, and index(-1, ...) would be invalid. Naming the role tells
    // views that only colours changed.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1), {Qt::ForegroundRole});
    }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < ColumnCount) {
        return QString::fromLatin1(kColumnTitles[section]);
    }
    return {};
}

} // namespace vorel
