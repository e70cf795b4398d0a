#include "link/portmap.h"

#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif

#include <algorithm>

namespace vorel {

bool naturalLess(const QString& a, const QString& b)
{
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int ei = i;
            int ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QString na = a.mid(i, ei - i);
            QString nb = b.mid(j, ej - j);
            while (na.size() > 1 && na.startsWith('0'))
                na.remove(0, 1);
            while (nb.size() > 1 && nb.startsWith('0'))
                nb.remove(0, 1);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    // Equal but for leading zeros: the fewer zeros first, then by the characters.
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

void PortMap::refresh()
{
    m_loaded = true;
    m_mapped.clear();
    m_entries.clear();
    m_unused.clear();
    m_devices.clear();
    const QByteArray env = qgetenv("VOREL_PORTS");
    m_fromEnvironment = qEnvironmentVariableIsSet("VOREL_PORTS");
    if (m_fromEnvironment) {
        for (const QString& written : QString::fromLocal8Bit(env).split(',')) {
            const QString pair = written.trimmed();
            if (pair.isEmpty())
                continue; // nothing between two commas
            const qsizetype eq = pair.indexOf('=');
            if (eq < 0) {
                m_unused.append(
                    {pair, QStringLiteral("no \"=\" between a COM number and a device")});
                continue;
            }
            const QString number = pair.left(eq).trimmed();
            const QString device = pair.mid(eq + 1).trimmed();
            bool ok = false;
            const int n = number.toInt(&ok);
            if (number.isEmpty())
                m_unused.append({pair, QStringLiteral("no COM number before \"=\"")});
            else if (!ok || n <= 0)
                m_unused.append(
                    {pair, QStringLiteral("\"%1\" is not a COM number (1 and up)").arg(number)});
            else if (device.isEmpty())
                m_unused.append({pair, QStringLiteral("no device after \"=\"")});
            if (!ok || n <= 0 || device.isEmpty())
                continue;
            // The later of two entries for one number wins.
            if (m_entries.contains(n))
                m_unused.append(
                    {m_entries.value(n),
                     QStringLiteral("COM%1 is given again later, as \"%2\"").arg(n).arg(pair)});
            m_mapped.insert(n, device);
            m_entries.insert(n, pair);
        }
        return;
    }
#ifndef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        m_devices.append(info.systemLocation());
    std::sort(m_devices.begin(), m_devices.end(), naturalLess);
#endif
}

QList<UnusedPortEntry> PortMap::unusedEntries() const
{
    if (!m_loaded)
        const_cast<PortMap*>(this)->refresh();
    return m_unused;
}

QMap<int, QString> PortMap::namedEntries() const
{
    if (!m_loaded)
        const_cast<PortMap*>(this)->refresh();
    return m_entries;
}

QString PortMap::devicePath(int n) const
{
    if (!m_loaded)
        const_cast<PortMap*>(this)->refresh();
    if (m_fromEnvironment)
        return m_mapped.value(n);
#ifdef Q_OS_WIN
    return n > 0 ? QStringLiteral("COM%1").arg(n) : QString();
#else
    return n > 0 && n <= m_devices.size() ? m_devices.at(n - 1) : QString();
#endif
}

} // namespace vorel
