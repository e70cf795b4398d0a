#pragma once

#include "link/linkstate.h"
#include "link/portlock.h"
#include "link/portmap.h"
#include "link/wiretap.h"

#include "link/serialdevice.h"
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>

namespace vorel {

// A numbered error of the serial port, raised by its operations and handed to the triage.
class CommError : public std::runtime_error {
public:
    CommError(int number, const QString& message)
        : std::runtime_error(message.toStdString()), m_number(number), m_message(message)
    {
    }
    int number() const { return m_number; }
    const QString& message() const { return m_message; }

private:
    int m_number;
    QString m_message;
};

// The serial port of the window: a port number, line settings, open and close, writing and
// reading bytes, the fixed configuration, a receive event, and
// numbered errors raised as CommError. Built on the serial device of the build (Qt
// SerialPort, or the Win32 communications API).
class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    PortMap& portMap() { return m_map; }

    void setCommPort(int n); // 1..  (throws for numbers below 1)
    int commPort() const { return m_commPort; }
    // Rate, parity, data bits, stop bits. Checked when set (a rate below 1 raises an error,
    // as do settings that an open port refuses).
    void setSettings(const LineSettings& settings);
    LineSettings settings() const { return m_line; }

    void open();
    // Opens the device behind port n on its own and closes it again, leaving this port as
    // it is (open or not); 0, or the error number the opening gives.
    int probeOnly(int n);
    void close(); // nothing happens when the port is closed
    bool isOpen() const;
    // Closes every serial port of the program (the link and the search's probes alike), each
    // letting go of its locks; run when the program is ended by a signal.
    static void closeEveryPort();

    // What the lock files and flock said at the last open or probe that they refused (its
    // refusal() names the holder, or the stale lock file); Free otherwise.
    const LockCheck& lockRefusal() const { return m_lockRefusal; }
    // The stale lock files taken over since the last call, as log lines.
    QStringList takeLockNotes();

    // Hands the bytes to the operating system.
    void write(const QByteArray& bytes);
    // Everything received so far, including bytes the operating system holds that no event
    // has delivered yet; raises no receive event of its own.
    QByteArray input();
    // The device behind the open port is gone: from now on the port fails as one whose
    // reading failed, and portLost is raised (once per open).
    void markLost(const QString& message);
    // Raises the receive event once more, soon, when received bytes wait to be read (their
    // first event found the reader busy).
    void raiseReceiveIfWaiting();
    // Raises the error that ended the port (or that it is closed); nothing when it is well.
    void checkLost() const;
    // Bytes written but not yet handed to the operating system.
    qint64 bytesToWrite() const;
    // Bytes written but not yet sent on the line: those above plus what the operating system
    // still holds in its output queue (known on real serial devices; 0 on a pseudo-terminal).
    qint64 bytesInTransit() const;
    // What the line's transmitter holds of the bytes the operating system has handed on:
    // Empty once the last of them has gone out on the line; Sending while the UART's FIFO or
    // shift register (or a USB adapter's chip) still holds some; Unknown where the driver
    // does not tell (a pseudo-terminal, many USB drivers, the Win32 device, which offers no
    // such question), and from the moment a driver that answers but has never said Empty
    // since the port was opened has been given up on (transmitterNeverEmptied).
    enum class Transmitter { Empty, Sending, Unknown };
    Transmitter transmitter() const;
    // A wait for the transmitter to empty has outlasted what any transmitter holds at the
    // line's rate. A driver that has not once said Empty since the port was opened does not
    // track it: it is not asked again until the port is opened anew.
    void transmitterNeverEmptied();
    // Where the answer comes from: the driver (the default, also after an empty function), or
    // the function given, which tests use to play a transmitter that takes its time.
    void setTransmitterCheck(std::function<Transmitter()> check)
    {
        m_transmitterCheck = std::move(check);
    }
    // Under RTS/CTS flow control, output waits to be sent because the far end holds CTS low
    // (the modem lines read from the device; never on a pseudo-terminal, which has none).
    bool outputHeldByLowCts() const;
    // A text is being sent and has not gone out whole yet: a close meanwhile drops what the
    // system still holds of it.
    void setSendUnderWay(bool on) { m_sendUnderWay = on; }
    // Bytes handed to the operating system since the port was last opened (kept after it
    // closes, until it opens again).
    qint64 handedOn() const { return m_handedOn; }

    void setOutBufferSize(int bytes) { m_outBufferSize = bytes; }
    int outBufferSize() const { return m_outBufferSize; }
    void setHandshaking(int mode); // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    int handshaking() const { return m_handshaking; }
    void setRThreshold(int chars) { m_rThreshold = chars; }
    int rThreshold() const { return m_rThreshold; }
    void setRtsEnable(bool on);
    bool rtsEnable() const { return m_rtsEnable; }

    // The tap that watches this port's traffic (none when null); not owned.
    void setWireTap(WireTap* tap) { m_tap = tap; }
    WireTap* wireTap() const { return m_tap; }

    // The device path behind the current port number (empty when none).
    QString devicePath() const { return m_map.devicePath(m_commPort); }

signals:
    // The receive event: code 2 when characters have arrived.
    void commEvent(int code);
    // Bytes were handed to the operating system.
    void bytesWritten(qint64 bytes);
    // The device failed while open (it vanished, or reading failed); raised once per open.
    void portLost();

private:
    void applySettings();
    void onReadyRead();
    void onError(SerialDevice::SerialPortError error);
    // The open device still works: it has not vanished, hung up or broken.
    bool deviceUsable() const;
    // The write that failed may be tried again: the device had no room at that moment.
    bool writeMayRetry() const;
    // Reading goes on after a read that failed but left the device usable.
    void resumeReading();
    [[noreturn]] void raise(int number, const QString& message) const;
    void raiseOpenError(SerialDevice::SerialPortError error, const QString& device);

    // Honours the lock files of `device` and takes flock on it (m_guard); raises the refusal.
    void takeDevice(const QString& device);
    void noteTakenOver(const LockCheck& check);

    SerialDevice m_port;
    // The device's flock and its lock files honoured, for as long as the port is open.
    DeviceLock m_guard;
    LockCheck m_lockRefusal;
    QStringList m_lockNotes;
    PortMap m_map;
    int m_commPort = 1;
    LineSettings m_line{9600, SerialDevice::NoParity, SerialDevice::Data8, SerialDevice::OneStop};
    int m_outBufferSize = 512;
    int m_handshaking = 0;
    int m_rThreshold = 0;
    bool m_rtsEnable = false;
    bool m_pseudoTerminal = false;
    bool m_reading = false; // input() is taking bytes: no receive event meanwhile
    bool m_lost = false;
    bool m_sendUnderWay = false;
    QString m_lostMessage;
    QByteArray m_held; // taken from the device outside input(), for the next input()
    qint64 m_handedOn = 0;
    // The transmitter has said Empty since the port was opened; it is asked no more.
    mutable bool m_transmitterSeenEmpty = false;
    bool m_transmitterIgnored = false;
    std::function<Transmitter()> m_transmitterCheck;
    WireTap* m_tap = nullptr;
};

} // namespace vorel
