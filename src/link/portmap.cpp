#include "link/portmap.h"

#include "link/linkconstants.h"
#include "link/serialcommwatch.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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

void PortMap::ensureLoaded() const
{
    if (!m_loaded)
        const_cast<PortMap*>(this)->refresh();
}

QMap<QString, QString> PortMap::byIdLinks() const
{
    QMap<QString, QString> links;
    const QDir folder(m_byIdFolder);
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!entry.isSymLink())
            continue;
        const QString node = entry.canonicalFilePath();
        if (!node.isEmpty() && !links.contains(node))
            links.insert(node, entry.absoluteFilePath());
    }
    return links;
}

QList<PortMap::Candidate> PortMap::candidates() const
{
    const QMap<QString, QString> byId = byIdLinks();
    QList<Candidate> out;
    QStringList byIdTaken;
    const auto identify = [&](const QString& path, const QString& fallback) {
        const QString link = byId.value(QFileInfo(path).canonicalFilePath());
        const QString name = QFileInfo(link).fileName();
        // One device reached by two paths counts once by its by-id name.
        if (name.isEmpty() || byIdTaken.contains(name))
            return fallback;
        byIdTaken << name;
        return QStringLiteral("by-id:") + name;
    };
#ifdef Q_OS_WIN
    // A COM port is there while Windows lists it.
    const QStringList ports = presentSerialPorts();
    const auto exists = [&ports](const QString& path) {
        return ports.contains(path.toUpper()) || QFileInfo::exists(path);
    };
#else
    const auto exists = [](const QString& path) { return QFileInfo::exists(path); };
#endif
    if (m_fromEnvironment) {
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            // A link whose target is gone is a device that is not there.
            if (!exists(it.value()))
                continue;
            out.append({it.key(), it.value(),
                        identify(it.value(), QStringLiteral("entry:%1").arg(it.key()))});
        }
        return out;
    }
#ifndef Q_OS_WIN
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices.append(info.systemLocation());
    std::sort(devices.begin(), devices.end(), naturalLess);
    for (const QString& path : devices)
        out.append({0, path, identify(path, QStringLiteral("dev:") + path)});
#else
    // COMn is COMn.
    for (const QString& port : ports)
        out.append({port.mid(3).toInt(), port, QStringLiteral("dev:") + port});
#endif
    return out;
}

bool PortMap::isHeld(int n) const
{
    return std::find(m_numbers.cbegin(), m_numbers.cend(), n) != m_numbers.cend();
}

int PortMap::lowestFree() const
{
    for (int n = 1; n <= link::kHighestPortNumber; ++n)
        if (!isHeld(n))
            return n;
    return 0;
}

void PortMap::refresh()
{
    m_loaded = true;
    const QMap<int, QString> presentBefore = m_present;
    m_entries.clear();
    m_present.clear();
    m_byIdOf.clear();
    m_entryTexts.clear();
    m_unused.clear();
    m_fromEnvironment = qEnvironmentVariableIsSet("VOREL_PORTS");
    if (m_fromEnvironment) {
        const QByteArray env = qgetenv("VOREL_PORTS");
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
            // "1=/dev/a;2=/dev/b": the entries were meant to be two.
            static const QRegularExpression otherSeparator(QStringLiteral(";\\s*\\d+\\s*="));
            if (device.contains(otherSeparator)) {
                m_unused.append(
                    {pair, QStringLiteral("entries are separated by \",\", not \";\"")});
                continue;
            }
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
            if (m_entryTexts.contains(n))
                m_unused.append(
                    {m_entryTexts.value(n),
                     QStringLiteral("COM%1 is given again later, as \"%2\"").arg(n).arg(pair)});
            m_entries.insert(n, device);
            m_entryTexts.insert(n, pair);
        }
        // One device named under two numbers is the first number's; the other entry is
        // not used.
        QMap<QString, int> byDevice;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const QString real = QFileInfo(it.value()).canonicalFilePath();
            const QString device = real.isEmpty() ? QFileInfo(it.value()).absoluteFilePath() : real;
            const auto first = byDevice.constFind(device);
            if (first == byDevice.cend()) {
                byDevice.insert(device, it.key());
                ++it;
                continue;
            }
            m_unused.append(
                {m_entryTexts.value(it.key()),
                 QStringLiteral("%1 is COM%2 already").arg(it.value()).arg(first.value())});
            m_entryTexts.remove(it.key());
            it = m_entries.erase(QMap<int, QString>::const_iterator(it));
        }
    }
    const QList<Candidate> found = candidates();
    const QMap<QString, QString> byId = byIdLinks();
    // A device known by its by-id name that is away now may be coming back: the device
    // manager makes the name a moment (up to a second or more) after the node. A new node
    // without a by-id name waits for it, so that the device is not taken for a new one and
    // numbered anew; a node the names of serial ports on the board (ttyS) show to be no
    // such device does not wait.
    bool awayById = false;
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend() && !awayById; ++it) {
        if (!it.key().startsWith(QLatin1String("by-id:")))
            continue;
        awayById = std::none_of(found.cbegin(), found.cend(),
                                [&](const Candidate& c) { return c.identity == it.key(); });
    }
    QMap<QString, QDeadlineTimer> heldBefore;
    std::swap(heldBefore, m_held);
    const auto holdsBack = [&](const Candidate& c) {
        static const QRegularExpression boardPort(QStringLiteral("^ttyS\\d+$"));
        if (!awayById || c.identity.startsWith(QLatin1String("by-id:")) ||
            boardPort.match(QFileInfo(c.path).fileName()).hasMatch())
            return false;
        const auto since = heldBefore.constFind(c.path);
        const QDeadlineTimer until =
            since != heldBefore.cend()
                ? since.value()
                : QDeadlineTimer(m_nameWaitMs < 0 ? link::kDeviceNameWaitMs : m_nameWaitMs,
                                 Qt::PreciseTimer);
        if (until.hasExpired())
            return false;
        m_held.insert(c.path, until);
        return true;
    };
    QList<const Candidate*> unknown;
    // Devices seen before take their numbers back first; then new ones take the number
    // VOREL_PORTS gives them where no device holds it, and the rest, in the order found, the
    // lowest number no device holds.
    for (const Candidate& c : found) {
        const auto known = m_numbers.constFind(c.identity);
        if (known == m_numbers.cend()) {
            if (!holdsBack(c))
                unknown.append(&c);
            continue;
        }
        int n = known.value();
        // Seen a moment ago by its path alone, under a number of its own, before its by-id
        // name came: it keeps that number (listed and logged already), and the number the
        // name had stays held, by no device.
        const int earlier = presentBefore.key(c.path, 0);
        const QString earlierIdentity = earlier > 0 ? m_numbers.key(earlier) : QString();
        if (earlier != n && c.identity.startsWith(QLatin1String("by-id:")) &&
            (earlierIdentity.startsWith(QLatin1String("entry:")) ||
             earlierIdentity.startsWith(QLatin1String("dev:")))) {
            m_numbers.remove(earlierIdentity);
            m_numbers.insert(QStringLiteral("held:%1:%2").arg(c.identity).arg(n), n);
            m_numbers.insert(c.identity, earlier);
            n = earlier;
        }
        if (!m_present.contains(n))
            m_present.insert(n, c.path);
    }
    // A device whose by-id name shows only after it was first seen (the device manager makes
    // the name a moment after the node) keeps the number it was given by its path.
    for (const Candidate* c : std::as_const(unknown)) {
        if (!c->identity.startsWith(QLatin1String("by-id:")))
            continue;
        const QString byPath = c->preferred > 0 ? QStringLiteral("entry:%1").arg(c->preferred)
                                                : QStringLiteral("dev:") + c->path;
        const auto earlier = m_numbers.constFind(byPath);
        if (earlier == m_numbers.cend() || m_present.contains(earlier.value()))
            continue;
        const int n = earlier.value();
        m_numbers.remove(byPath);
        m_numbers.insert(c->identity, n);
        m_present.insert(n, c->path);
    }
    QList<const Candidate*> homeless;
    for (const Candidate* c : unknown) {
        if (m_numbers.contains(c->identity))
            continue;
        if (c->preferred > 0 && !isHeld(c->preferred)) {
            m_numbers.insert(c->identity, c->preferred);
            m_present.insert(c->preferred, c->path);
        } else {
            homeless.append(c);
        }
    }
    for (const Candidate* c : homeless) {
        const int n = lowestFree();
        if (n == 0)
            break;
        m_numbers.insert(c->identity, n);
        m_present.insert(n, c->path);
    }
    for (auto it = m_present.cbegin(); it != m_present.cend(); ++it) {
        const QString link = byId.value(QFileInfo(it.value()).canonicalFilePath());
        if (!link.isEmpty())
            m_byIdOf.insert(it.key(), link);
    }
}

qint64 PortMap::holdLeftMs() const
{
    qint64 left = -1;
    for (const QDeadlineTimer& until : m_held)
        left = left < 0 ? until.remainingTime() : qMin(left, until.remainingTime());
    return left;
}

QString PortMap::devicePath(int n) const
{
    ensureLoaded();
#ifdef Q_OS_WIN
    if (!m_fromEnvironment)
        return n > 0 ? QStringLiteral("COM%1").arg(n) : QString();
#endif
    const auto present = m_present.constFind(n);
    if (present != m_present.cend())
        return present.value();
    // An entry not present now is still tried by its path, unless the device behind that
    // path holds another number.
    QString entry = m_entries.value(n);
    if (entry.isEmpty() ||
        std::find(m_present.cbegin(), m_present.cend(), entry) != m_present.cend())
        return QString();
    return entry;
}

QList<UnusedPortEntry> PortMap::unusedEntries() const
{
    ensureLoaded();
    return m_unused;
}

QMap<int, QString> PortMap::namedEntries() const
{
    ensureLoaded();
    return m_entryTexts;
}

bool PortMap::isPresent(int n) const
{
    ensureLoaded();
    return m_present.contains(n);
}

QList<int> PortMap::presentPorts() const
{
    ensureLoaded();
    return m_present.keys();
}

QString PortMap::identityOf(int n) const
{
    ensureLoaded();
    return m_numbers.key(n);
}

int PortMap::numberOf(const QString& identity) const
{
    ensureLoaded();
    return m_numbers.value(identity);
}

QStringList PortMap::namesOf(int n) const
{
    ensureLoaded();
    const QString path = devicePath(n);
    if (path.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // A port is named by the list of present ports as COMn.
    if (presentSerialPorts().contains(path.toUpper()) || !path.contains(u'/'))
        return {path.toUpper()};
#endif
    QStringList names{QFileInfo(path).absoluteFilePath()};
    const QString node = QFileInfo(path).canonicalFilePath();
    if (!node.isEmpty() && !names.contains(node))
        names << node;
    const QString link = m_byIdOf.value(n);
    if (!link.isEmpty())
        names << link;
    return names;
}

QStringList PortMap::watchFolders() const
{
    ensureLoaded();
    QStringList folders;
    if (m_fromEnvironment) {
        for (const QString& path : m_entries)
            folders << QFileInfo(path).absolutePath();
    } else {
        folders << QStringLiteral("/dev");
    }
    folders << QFileInfo(m_byIdFolder).absoluteFilePath();
    folders.removeDuplicates();
    return folders;
}

} // namespace vorel
