#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace vorel {

// The serial ports Windows lists as present, "COM1", "COM3" … in number order: the values of
// the registry key HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, which each port's driver writes while
// its device is there and removes when it goes. Empty on other systems.
QStringList presentSerialPorts();

// Tells when Windows' list of present serial ports changes (a USB adapter plugged in or
// pulled out), without looking in between: the registry signals a change of the device map
// on an event that the event loop waits for. Where that cannot be had, the list is read once
// a second instead. Does nothing on other systems.
class SerialCommWatch : public QObject {
    Q_OBJECT
public:
    explicit SerialCommWatch(QObject* parent = nullptr);
    ~SerialCommWatch() override;
    SerialCommWatch(const SerialCommWatch&) = delete;
    SerialCommWatch& operator=(const SerialCommWatch&) = delete;

    // False on a system without the list.
    bool start();
    void stop();
    // The list is read once a second (the registry gave no notification).
    bool polling() const { return m_poll.isActive(); }

signals:
    // The ports that came or went since the list was last read.
    void changed(const QSet<QString>& ports);

private:
    void look();
    bool arm();

    struct Notification;
    std::unique_ptr<Notification> m_notification;
    QTimer m_poll;
    QStringList m_ports;
};

} // namespace vorel
