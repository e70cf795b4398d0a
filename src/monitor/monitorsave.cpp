/*
 * Writes the monitor's record to a text file: a title line with the totals, the column titles, a
 * line for dropped bytes if there are some, then one tab-separated line per row. Saving from a
 * recorder first takes a snapshot, and the actual writing reads nothing but that snapshot. Row
 * texts come from rowTexts() without a length limit. The first failed step stops the writing, and
 * the file is committed only after every line succeeded.
 */
#include "monitor/monitorsave.h"

#include "monitor/linerecorder.h"

#include "log/logstore.h"
#include "platform/files.h"

#include <QStringList>

namespace vorel {

namespace {

// Lines of a saved record. The whole frame's bytes follow a frame row, this many a line.
constexpr char kSavedTitle[] = "Vorel line monitor";
constexpr char kSavedLineEnd[] = "\r\n";
constexpr char kSavedIndent[] = "    ";
constexpr int kSavedBytesPerLine = 32;
constexpr char kColumnTitles[] = "Time\tDirection\tPort\tHex\tText\tMeaning";
constexpr char kSavedAtFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";
constexpr char kNameFormat[] = "yyyyMMdd-HHmmss";

bool writeLine(SafeFileWriter& file, const QString& line)
{
    // UTF-8 because the texts hold characters outside ASCII, such as "…" and "·".
    return file.write(QByteArray(line.toUtf8() + kSavedLineEnd));
}

QString failure(const QString& path, const QString& reason)
{
    // Both values go in with one arg() call, so a "%2" that happens to be part of the path is not
    // taken for a placeholder.
    return QStringLiteral("Could not save to %1: %2").arg(path, reason);
}

} // namespace

QString savedRowLine(const RowTexts& texts)
{
    // A cell never holds a control character of its own (a tab would start another column,
    // a line break another row): it is written as the log pane shows it.
    QStringList cells;
    // The order has to match kColumnTitles.
    for (const QString* cell :
         {&texts.time, &texts.direction, &texts.link, &texts.hex, &texts.text, &texts.meaning}) {
        cells << logLineForDisplay(*cell);
    }
    return cells.join(QLatin1Char('\t'));
}

RecordSnapshot snapshotOf(const LineRecorder& recorder)
{
    RecordSnapshot record;
    record.sentBytes = recorder.sentBytes();
    record.receivedBytes = recorder.receivedBytes();
    record.droppedBytes = recorder.droppedBytes();
    record.keptBound = recorder.keptBound();
    // Ids run from firstId() to endId() - 1, so the difference is the number of rows. QByteArray
    // shares its data between copies, so copying a row does not at once duplicate its bytes.
    record.rows.reserve(static_cast<size_t>(recorder.endId() - recorder.firstId()));
    for (quint64 id = recorder.firstId(); id < recorder.endId(); ++id) {
        record.rows.push_back(recorder.row(id));
    }
    return record;
}

QString saveRecord(const LineRecorder& recorder, const QString& path, const QDateTime& savedAt)
{
    return saveRecord(snapshotOf(recorder), path, savedAt);
}

QString saveRecord(const RecordSnapshot& record, const QString& path, const QDateTime& savedAt)
{
    SafeFileWriter file(path);
    bool ok = file.open();
    // The two texts fill %1 and %2 in one call; each later arg() takes the lowest number left, so
    // the sent bytes go to %3 and the received ones to %4.
    ok = ok && writeLine(file, QStringLiteral("%1, saved %2: %3 bytes sent, %4 bytes received")
                                   .arg(QLatin1String(kSavedTitle),
                                        savedAt.toString(QLatin1String(kSavedAtFormat)))
                                   .arg(record.sentBytes)
                                   .arg(record.receivedBytes));
    ok = ok && writeLine(file, QLatin1String(kColumnTitles));
    if (ok && record.droppedBytes > 0) {
        ok = writeLine(
            file,
            savedRowLine({{}, {}, {}, {}, droppedText(record.droppedBytes, record.keptBound), {}}));
    }
    for (auto it = record.rows.begin(); ok && it != record.rows.end(); ++it) {
        const MonitorRow& row = *it;
        ok = writeLine(file, savedRowLine(rowTexts(row)));
        // The hex cell of a plain row already holds all its bytes. A frame row's cells show only
        // the header or a count, so its kept bytes follow below it.
        if (row.frame == FrameKind::None) {
            continue;
        }
        // 70 kept bytes give lines of 32, 32 and 6.
        for (qsizetype at = 0; ok && at < row.bytes.size(); at += kSavedBytesPerLine) {
            ok = writeLine(
                file, QLatin1String(kSavedIndent) +
                          hexText(QByteArrayView(row.bytes).sliced(
                              at, std::min<qsizetype>(kSavedBytesPerLine, row.bytes.size() - at))));
        }
    }
    // commit() is not reached after a failed write. An empty result means the record was saved.
    if (!ok || !file.commit()) {
        return failure(path, file.errorString());
    }
    return {};
}

QString defaultRecordName(const QDateTime& time)
{
    // The time goes down to the second, so two names made within the same second are equal. The
    // format has no colons, which Windows does not allow in file names.
    return QStringLiteral("vorel-monitor-%1.txt").arg(time.toString(QLatin1String(kNameFormat)));
}

} // namespace vorel
