/*
 * Reports changes in a set of folders, or in the Windows port list, as batches of names. On Linux,
 * watch opens an inotify descriptor and arm puts watches on it; onReadable then collects changes
 * in m_pending and restarts the settle timer. When that timer fires, onSettled fits the watches to
 * the folders that now exist and emits the batch. stop drops whatever has not been reported yet.
 */
#include "link/devicewatch.h"

#include "link/linkconstants.h"
#include "link/serialcommwatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vorel {

namespace {

#ifdef Q_OS_LINUX
// What counts as a device appearing or vanishing: an entry made or removed, moved in or out,
// or its rights changed (a device node becomes usable when its group is set); and the folder
// itself going.
constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
#endif

// The folder itself, or the nearest one above it that exists.
QString existingFolder(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).absolutePath();
        // The root is its own parent, which ends the climb. If /dev/serial/by-id and /dev/serial
        // are both missing, the result is /dev.
        if (up == path)
            return QString();
        path = up;
    }
    return path;
}

} // namespace

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, &DeviceWatch::onSettled);
}

DeviceWatch::~DeviceWatch()
{
    stop();
}

bool DeviceWatch::watch(const QStringList& folders)
{
    stop();
    m_why.clear();
#ifdef Q_OS_LINUX
    // onReadable reads until nothing is left; without IN_NONBLOCK its last read would block the
    // event loop.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        m_why = QStringLiteral("no inotify instance left: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_wanted = folders;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeviceWatch::onReadable);
    errno = 0;
    arm();
    if (m_folders.isEmpty() && !m_wanted.isEmpty()) {
        // errno is kept before stop, whose close call could change it.
        const int why = errno;
        stop();
        m_why = QStringLiteral("no folder could be watched: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    return true;
#elif defined(Q_OS_WIN)
    Q_UNUSED(folders);
    m_ports = new SerialCommWatch(this);
    connect(m_ports, &SerialCommWatch::changed, this, [this](const QSet<QString>& ports) {
        m_pending.unite(ports);
        m_settle.start(link::kDeviceSettleMs);
    });
    if (m_ports->start())
        return true;
    delete m_ports;
    m_ports = nullptr;
    return false;
#else
    Q_UNUSED(folders);
    m_why = QStringLiteral("this system offers no way to watch folders");
    return false;
#endif
}

void DeviceWatch::stop()
{
    m_settle.stop();
    m_pending.clear();
    m_folders.clear();
    // The notifier goes before its descriptor is closed, so it never watches a closed one. Closing
    // the descriptor also ends its inotify watches.
    delete m_notifier;
    m_notifier = nullptr;
    delete m_ports;
    m_ports = nullptr;
#ifdef Q_OS_LINUX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
    m_fd = -1;
}

void DeviceWatch::arm()
{
#ifdef Q_OS_LINUX
    // A set, because two missing folders can share the same nearest parent, which then needs one
    // watch.
    QSet<QString> folders;
    for (const QString& wanted : std::as_const(m_wanted)) {
        const QString folder = existingFolder(wanted);
        if (!folder.isEmpty())
            folders.insert(folder);
    }
    // A folder watched only while the one below it was missing is left.
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (folders.contains(it.value())) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_fd, it.key());
        it = m_folders.erase(QHash<int, QString>::const_iterator(it));
    }
    for (const QString& folder : std::as_const(folders)) {
        if (m_folders.key(folder, -1) >= 0)
            continue;
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kWatchMask);
        // A folder that could not be added stays out of m_folders, so the next arm tries it again.
        if (wd >= 0)
            m_folders.insert(wd, folder);
    }
#endif
}

void DeviceWatch::onReadable()
{
#ifdef Q_OS_LINUX
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + at, sizeof(event));
            // Looked up before IN_IGNORED removes the entry below. A descriptor that arm has
            // already dropped gives an empty folder, and its late events are left out.
            const QString folder = m_folders.value(event.wd);
            QString name;
            if (event.len > 0)
                name = QFile::decodeName(buffer.data() + at + sizeof(inotify_event));
            // The kernel has ended this watch. Forgetting it lets arm watch the folder anew if it
            // returns.
            if (event.mask & IN_IGNORED)
                m_folders.remove(event.wd);
            if (!folder.isEmpty())
                m_pending.insert(name.isEmpty() ? folder : folder + '/' + name);
            // len counts the name with its padding zeros: ttyUSB0 fills 16 bytes, so with the
            // 16-byte header the next event starts 32 bytes on.
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event.len);
        }
    }
    if (m_pending.isEmpty())
        return;
    // An idle timer means that this is the first change of a new batch.
    if (!m_settle.isActive())
        m_since.start();
    // Each change waits for the ones that follow it, but not beyond the longest settling.
    const qint64 left = link::kDeviceSettleMaxMs - m_since.elapsed();
    // With 30 ms left and a longer quiet time, the timer runs 30 ms. Once the limit has passed,
    // the lower bound of 0 makes it fire at the next turn of the event loop.
    m_settle.start(int(qBound(qint64(0), left, qint64(link::kDeviceSettleMs))));
#endif
}

void DeviceWatch::onSettled()
{
    // A folder made or removed meanwhile changes what is watched.
    arm();
    // Emptied before the signal, so settled() is already true in the slots and changes read from
    // then on form a new batch.
    const QSet<QString> paths = std::exchange(m_pending, {});
    emit changed(paths);
}

} // namespace vorel
