#include "log/logstore.h"

#include "log/logconstants.h"

#include <algorithm>
#include <cstring>

namespace vorel {

using namespace vorel::log;

namespace {

// In the log pane (not in the log text) each control character 0-31 shows as its Unicode
// control picture, U+2400 + code, and DEL (127) as U+2421.
constexpr char16_t kLastC0Control = 0x1f;
constexpr char16_t kDelete = 0x7f;
constexpr char16_t kControlPicturesBase = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;
// Next line, line separator and paragraph separator show as the symbol for a new line.
constexpr char16_t kNextLine = 0x85;
constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kNewLinePicture = 0x2424;

// The highest character code that the log's store holds as one byte.
constexpr char16_t kLastLatin1 = 0xff;

constexpr qsizetype kLineEndLength = qsizetype(sizeof kLineEnd) - 1;

bool fitsLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar ch) { return ch.unicode() <= kLastLatin1; });
}

} // namespace

void LogStore::append(QStringView line)
{
    m_starts.push_back(m_bytes.size());
    if (!fitsLatin1(line)) {
        m_wide.emplace_back(lineCount() - 1, line.toString());
    }
    m_bytes += line.toLatin1();
    m_bytes += kLineEnd;
}

void LogStore::clear()
{
    // Emptied and given back: a cleared log holds nothing of what it held.
    m_bytes = QByteArray();
    std::vector<qint64>().swap(m_starts);
    std::vector<std::pair<qsizetype, QString>>().swap(m_wide);
}

qsizetype LogStore::lineLength(qsizetype line) const
{
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) : m_bytes.size();
    return end - lineStart(line) - kLineEndLength;
}

const QString* LogStore::wideLine(qsizetype line) const
{
    const auto it = std::lower_bound(
        m_wide.begin(), m_wide.end(), line,
        [](const std::pair<qsizetype, QString>& entry, qsizetype n) { return entry.first < n; });
    return it != m_wide.end() && it->first == line ? &it->second : nullptr;
}

QString LogStore::line(qsizetype line) const
{
    if (const QString* wide = wideLine(line)) {
        return *wide;
    }
    return QString::fromLatin1(m_bytes.constData() + lineStart(line), lineLength(line));
}

qsizetype LogStore::lineAt(qsizetype position) const
{
    const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), qint64(position));
    return std::max<qsizetype>(0, qsizetype(it - m_starts.begin()) - 1);
}

QString LogStore::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    QString text = QString::fromLatin1(m_bytes.constData() + position, length);
    // Put back the characters beyond Latin-1 of the wide lines in the range.
    const qsizetype firstLine = lineAt(position);
    auto it = std::lower_bound(
        m_wide.begin(), m_wide.end(), firstLine,
        [](const std::pair<qsizetype, QString>& entry, qsizetype n) { return entry.first < n; });
    for (; it != m_wide.end() && lineStart(it->first) < position + length; ++it) {
        const qsizetype start = lineStart(it->first);
        for (qsizetype i = 0; i < it->second.size(); ++i) {
            const qsizetype at = start + i - position;
            if (at >= 0 && at < length) {
                text[at] = it->second.at(i);
            }
        }
    }
    return text;
}

QByteArray LogStore::savedText(qsizetype first, qsizetype end) const
{
    QByteArray bytes;
    if (first >= end) {
        return bytes;
    }
    bytes.reserve(lineStart(end - 1) + lineLength(end - 1) - lineStart(first) + 2);
    for (qsizetype i = first; i < end; ++i) {
        bytes += logLineForDisplay(line(i)).toUtf8();
        bytes += kLineEnd;
    }
    return bytes;
}

void LogStore::replaceFirstLines(qsizetype lines, QStringView line)
{
    const qsizetype cut = lineStart(lines);
    const QByteArray head = line.toLatin1() + kLineEnd;
    const qsizetype kept = m_bytes.size() - cut;
    if (head.size() <= cut) {
        // In place: the array keeps the room it has, and the kept text moves to its front.
        char* data = m_bytes.data();
        std::memmove(data + head.size(), data + cut, std::size_t(kept));
        std::memcpy(data, head.constData(), std::size_t(head.size()));
        m_bytes.resize(head.size() + kept);
    } else {
        m_bytes.replace(0, cut, head);
    }

    // Line `lines` is now line 1, and each start is as much nearer to the front.
    const qint64 shift = cut - head.size();
    m_starts[0] = 0;
    const auto moved = std::size_t(lines) - 1;
    for (auto i = std::size_t(lines); i < m_starts.size(); ++i) {
        m_starts[i - moved] = m_starts[i] - shift;
    }
    m_starts.resize(m_starts.size() - moved);

    const auto firstKept = std::lower_bound(
        m_wide.begin(), m_wide.end(), lines,
        [](const std::pair<qsizetype, QString>& entry, qsizetype n) { return entry.first < n; });
    m_wide.erase(m_wide.begin(), firstKept);
    for (auto& entry : m_wide) {
        entry.first -= qsizetype(moved);
    }
    if (!fitsLatin1(line)) {
        m_wide.emplace(m_wide.begin(), 0, line.toString());
    }
}

qsizetype LogStore::memoryBytes() const
{
    qsizetype wide = 0;
    for (const auto& entry : m_wide) {
        wide += qsizetype(sizeof entry) + entry.second.capacity() * qsizetype(sizeof(QChar));
    }
    return m_bytes.capacity() + qsizetype(m_starts.capacity() * sizeof(qint64)) + wide;
}

QString logLineForDisplay(QStringView line)
{
    QString shown;
    shown.reserve(line.size());
    for (const QChar ch : line) {
        const char16_t code = ch.unicode();
        if (code <= kLastC0Control) {
            shown += QChar(char16_t(kControlPicturesBase + code));
        } else if (code == kDelete) {
            shown += QChar(kDeletePicture);
        } else if (code == kNextLine || code == kLineSeparator || code == kParagraphSeparator) {
            shown += QChar(kNewLinePicture);
        } else {
            shown += ch;
        }
    }
    return shown;
}

} // namespace vorel
