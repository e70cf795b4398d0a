#pragma once

#include "platform/platformservices.h"

#include <QDateTime>

namespace vorel::bench {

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
