#include "link/serialcommwatch.h"

#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <windows.h>
#endif

#include <algorithm>

namespace vorel {

namespace {

// How often the list is read where the registry does not tell of its changes.
constexpr int kPollMs = 1000;

#ifdef Q_OS_WIN
// The key whose values are the present ports, and the one above it, which is watched: the
// list's own key goes when the last port goes.
constexpr wchar_t kDeviceMapKey[] = L"HARDWARE\\DEVICEMAP";
constexpr wchar_t kSerialCommKey[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
#endif

int portNumber(const QString& name)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

QStringList presentSerialPorts()
{
    QStringList ports;
#ifdef Q_OS_WIN
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = DWORD(std::size(name));
        wchar_t data[64];
        DWORD dataBytes = DWORD(sizeof data - sizeof(wchar_t));
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        const QString port = QString::fromWCharArray(data).trimmed().toUpper();
        if (portNumber(port) > 0 && !ports.contains(port))
            ports << port;
    }
    RegCloseKey(key);
#endif
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b) { return portNumber(a) < portNumber(b); });
    return ports;
}

#ifdef Q_OS_WIN
struct SerialCommWatch::Notification {
    HKEY key = nullptr;
    HANDLE event = nullptr;
    QWinEventNotifier* notifier = nullptr;
    ~Notification()
    {
        delete notifier;
        if (key != nullptr)
            RegCloseKey(key);
        if (event != nullptr)
            CloseHandle(event);
    }
};
#else
struct SerialCommWatch::Notification {};
#endif

SerialCommWatch::SerialCommWatch(QObject* parent) : QObject(parent)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SerialCommWatch::look);
}

SerialCommWatch::~SerialCommWatch()
{
    stop();
}

bool SerialCommWatch::start()
{
    stop();
#ifdef Q_OS_WIN
    m_ports = presentSerialPorts();
    if (!arm()) {
        m_notification.reset();
        m_poll.start();
    }
    return true;
#else
    return false;
#endif
}

void SerialCommWatch::stop()
{
    m_poll.stop();
    m_notification.reset();
    m_ports.clear();
}

bool SerialCommWatch::arm()
{
#ifdef Q_OS_WIN
    if (!m_notification) {
        auto n = std::make_unique<Notification>();
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_NOTIFY, &n->key) !=
            ERROR_SUCCESS)
            return false;
        n->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (n->event == nullptr)
            return false;
        n->notifier = new QWinEventNotifier(n->event);
        connect(n->notifier, &QWinEventNotifier::activated, this, [this] {
            // The notification is used up: asked for again before the list is read, so that
            // no change between the two is missed.
            if (!arm())
                m_poll.start();
            look();
        });
        m_notification = std::move(n);
    }
    // One notification a call, for the key and those below it: a value or a key made,
    // changed or removed.
    return RegNotifyChangeKeyValue(m_notification->key, TRUE,
                                   REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET,
                                   m_notification->event, TRUE) == ERROR_SUCCESS;
#else
    return false;
#endif
}

void SerialCommWatch::look()
{
    const QStringList now = presentSerialPorts();
    if (now == m_ports)
        return;
    QSet<QString> moved;
    for (const QString& port : now)
        if (!m_ports.contains(port))
            moved.insert(port);
    for (const QString& port : std::as_const(m_ports))
        if (!now.contains(port))
            moved.insert(port);
    m_ports = now;
    if (!moved.isEmpty())
        emit changed(moved);
}

} // namespace vorel
