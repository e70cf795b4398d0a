#pragma once

#include "platform/platformservices.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace vorel::bench {

// The process's resident set in bytes, from /proc/self/statm; -1 when it cannot be read.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Platform services for a benchmark of the log: only the clock is used, and it moves on by a
// fixed step at each reading. Every dialog is answered as cancelled or No.
class BenchServices : public PlatformServices {
public:
    explicit BenchServices(int stepMs) : m_stepMs(stepMs) {}

    void information(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QByteArray openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&) override { return {}; }
    QDateTime now() override
    {
        m_clock = m_clock.addMSecs(m_stepMs);
        return m_clock;
    }
    void sleepMs(int) override {}
    void pauseMs(int) override {}
    void setHourglass(bool) override {}
    void exitProgram() override {}

private:
    int m_stepMs;
    QDateTime m_clock = QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0));
};

} // namespace vorel::bench
