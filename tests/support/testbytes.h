#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vorel::test {

// `size` bytes running through every value 0-255 in turn.
inline QByteArray everyByte(int size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(i % 256);
    return out;
}

// The whole file, or "<missing>" when it does not open.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace vorel::test
