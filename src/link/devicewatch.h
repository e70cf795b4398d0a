#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace vorel {

class SerialCommWatch;

// Tells when entries are made, removed, renamed or change their rights in a set of folders,
// without looking at them in between: the kernel reports each change on a file descriptor
// that the event loop watches (inotify). A folder that does not exist yet is watched through
// the nearest folder above it that does, and taken up once it is made. On Windows the
// system's list of present serial ports is watched instead, and the changes name the ports
// ("COM3").
class DeviceWatch : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatch(QObject* parent = nullptr);
    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Starts watching `folders` (replacing what was watched); false when the system offers
    // no way to watch.
    bool watch(const QStringList& folders);
    void stop();
    bool isWatching() const { return m_fd >= 0 || m_ports != nullptr; }
    // Why the last watch() found no way to watch ("no inotify instance left: Too many open
    // files"); empty while watching.
    const QString& whyNotWatching() const { return m_why; }
    // No change read is waiting to be reported.
    bool settled() const { return m_pending.isEmpty(); }

signals:
    // Entries changed; `paths` names each one (folder and name). Raised once the changes
    // that come together have arrived: when none has come for a short while.
    void changed(const QSet<QString>& paths);

private:
    void onReadable();
    void onSettled();
    // Watches every wanted folder that exists, or the nearest one above it.
    void arm();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    SerialCommWatch* m_ports = nullptr; // Windows: the list of present serial ports
    QStringList m_wanted;
    QString m_why;
    QHash<int, QString> m_folders; // watch descriptor → folder
    QSet<QString> m_pending;
    QTimer m_settle;
    QElapsedTimer m_since; // since the first change not yet reported
};

} // namespace vorel
