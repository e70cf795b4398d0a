#include "log/logstore.h"

#include "log/logconstants.h"

#include <algorithm>

namespace vorel {

using namespace vorel::log;

namespace {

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
    const qsizetype end =
        line + 1 < lineCount() ? lineStart(line + 1) : m_bytes.size();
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

QByteArray LogStore::toBytes() const
{
    if (m_wide.empty()) {
        return m_bytes;
    }
    QByteArray bytes;
    bytes.reserve(m_bytes.size());
    qsizetype done = 0;
    for (const auto& [line, text] : m_wide) {
        const qsizetype start = lineStart(line);
        bytes.append(m_bytes.constData() + done, start - done);
        bytes += text.toUtf8();
        done = start + text.size();
    }
    bytes.append(m_bytes.constData() + done, m_bytes.size() - done);
    return bytes;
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
        } else {
            shown += ch;
        }
    }
    return shown;
}

} // namespace vorel
