#pragma once

#include "monitor/monitorformat.h"

#include <QAbstractTableModel>
#include <QColor>

namespace vorel {

class LineRecorder;

// The recorder's rows for a view. The model does not follow every byte: sync() brings it up to
// the record in one step (rows dropped at the top removed in one go, new rows inserted at the
// end in one go, the last row refreshed), so its owner decides how often the view moves. Once
// the bound dropped rows, a top row says how many bytes went. Rows the record dropped since
// the last sync show as dropped until the next one.
class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The whole text of a cell, where the display shows only its start (also the tool tip).
    static constexpr int FullTextRole = Qt::UserRole;

    enum Column {
        TimeColumn,
        DirectionColumn,
        LinkColumn,
        HexColumn,
        TextColumn,
        MeaningColumn,
        ColumnCount
    };

    // The colours of the direction column and of faults; the window takes them from its
    // palette (these are for a light one).
    struct Colours {
        QColor sent{0x1f, 0x3f, 0x8f};
        QColor received{0x1f, 0x6f, 0x2f};
        QColor fault{0x8b, 0x00, 0x00};
    };

    explicit MonitorModel(const LineRecorder& recorder, QObject* parent = nullptr);

    void setColours(const Colours& colours);
    const Colours& colours() const { return m_colours; }

    void sync();
    // Whether the first row is the count of dropped bytes.
    bool hasDroppedRow() const { return m_dropped > 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // The texts of the model row (not the dropped row) as shown; null when the record no
    // longer holds the row.
    const RowTexts& texts(int row) const;
    const MonitorRow* heldRow(int row) const;

    const LineRecorder& m_recorder;
    quint64 m_first = 0; // ids of the rows shown
    quint64 m_end = 0;
    qint64 m_dropped = 0; // as shown in the top row
    quint64 m_revision = 0;
    bool m_synced = false;
    Colours m_colours;

    // A view asks for the columns of one row one after another: the texts of the last row
    // asked for are kept (and made again when that row has grown).
    mutable quint64 m_cachedId = ~quint64(0);
    mutable qint64 m_cachedLength = -1;
    mutable bool m_cachedCut = false;
    mutable RowTexts m_cached;
};

} // namespace vorel
