#pragma once

#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace vorel::test {

// A pseudo-terminal whose slave side has not been unlocked: the device node exists, but
// opening it fails with an I/O error.
class LockedPty {
public:
    LockedPty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~LockedPty()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    LockedPty(const LockedPty&) = delete;
    LockedPty& operator=(const LockedPty&) = delete;
    // The slave's device path; empty when no pseudo-terminal could be made.
    QString slave() const { return m_slave; }

private:
    int m_master = -1;
    QString m_slave;
};

} // namespace vorel::test
