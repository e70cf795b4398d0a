#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <initializer_list>

namespace vorel::test {

// `size` bytes running through every value 0-255 in turn.
inline QByteArray everyByte(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i % 256);
    return out;
}

// A text of one character per byte, character code = byte value (how the log and the
// decoding show the bytes they were given).
inline QString bytes(std::initializer_list<int> codes)
{
    QString text;
    for (const int code : codes)
        text += QChar(char16_t(code));
    return text;
}

// The whole file, or "<missing>" when it does not open.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace vorel::test
