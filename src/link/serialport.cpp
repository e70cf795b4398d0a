#include "link/serialport.h"

#include "link/linkconstants.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QSet>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace vorel {

namespace {

using namespace link;

bool isPseudoTerminal(const QString& device)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/pts/")) || real == QLatin1String("/dev/ptmx");
}

bool permissionDenied(const QString& device)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    return ::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(device);
    return false;
#endif
}

// Every serial port of the program, for closeEveryPort().
QSet<SerialPort*>& everyPort()
{
    static QSet<SerialPort*> ports;
    return ports;
}

// The error number of an opening that failed with the system's error `err`, as the serial
// device numbers it.
int openErrnoNumber(int err, const QString& device)
{
#ifdef Q_OS_UNIX
    switch (err) {
    case ENOENT:
    case ENODEV:
        return kErrNoSuchPort;
    case EACCES:
    case EPERM:
    case EBUSY:
        return permissionDenied(device) ? kErrOther : kErrPortInUse;
    case EIO:
    case EAGAIN:
    case EBADF:
        return kErrDeviceNotOpen;
    default:
        break;
    }
#else
    Q_UNUSED(err);
    Q_UNUSED(device);
#endif
    return kErrOther;
}

// The error number of an opening that failed with `error`.
int openErrorNumber(SerialDevice::SerialPortError error, const QString& device)
{
    switch (error) {
    case SerialDevice::DeviceNotFoundError:
        return kErrNoSuchPort;
    case SerialDevice::PermissionError:
        // Refused to this user, or held by another program.
        return permissionDenied(device) ? kErrOther : kErrPortInUse;
    case SerialDevice::OpenError:
        return kErrPortInUse;
    case SerialDevice::ResourceError:
        return kErrDeviceNotOpen;
    case SerialDevice::NoError:
    case SerialDevice::WriteError:
    case SerialDevice::ReadError:
    case SerialDevice::UnsupportedOperationError:
    case SerialDevice::UnknownError:
    case SerialDevice::TimeoutError:
    case SerialDevice::NotOpenError:
        break;
    }
    return kErrOther;
}

} // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent)
{
    everyPort().insert(this);
    connect(&m_port, &SerialDevice::readyRead, this, &SerialPort::onReadyRead);
    connect(&m_port, &SerialDevice::errorOccurred, this, &SerialPort::onError);
    connect(&m_port, &SerialDevice::bytesWritten, this, [this](qint64 bytes) {
        m_handedOn += bytes;
        emit bytesWritten(bytes);
    });
}

SerialPort::~SerialPort()
{
    everyPort().remove(this);
    close();
}

void SerialPort::closeEveryPort()
{
    const QSet<SerialPort*> ports = everyPort();
    for (SerialPort* port : ports)
        port->close();
}

QStringList SerialPort::takeLockNotes()
{
    return std::exchange(m_lockNotes, {});
}

void SerialPort::noteTakenOver(const LockCheck& check)
{
    for (qsizetype i = 0; i < check.removed.size(); ++i)
        m_lockNotes << QStringLiteral("> COM%1: the stale lock %2 of PID %3, which has ended, "
                                      "was removed")
                           .arg(m_commPort)
                           .arg(check.removed.at(i))
                           .arg(check.removedPids.value(i));
}

void SerialPort::takeDevice(const QString& device)
{
    m_lockRefusal = {};
    // The serial device locks the path it is given; a path that leads to another node (a
    // link) is locked by the node's name too, the one other programs look for.
    const QString node = QFileInfo(device).canonicalFilePath();
    const bool ownLock = !node.isEmpty() && node != QFileInfo(device).absoluteFilePath();
    const bool taken = m_guard.take(device, ownLock);
    noteTakenOver(m_guard.check());
    // Free but not opened: the serial device's own opening tells why.
    if (taken || m_guard.check().free())
        return;
    m_lockRefusal = m_guard.check();
    raise(kErrPortInUse,
          QStringLiteral("COM%1 (%2) %3").arg(m_commPort).arg(device, m_lockRefusal.refusal()));
}

void SerialPort::raise(int number, const QString& message) const
{
    throw CommError(number, message);
}

void SerialPort::setCommPort(int n)
{
    if (n < 1 || n > kHighestPortNumber)
        raise(kErrNoSuchPort, QStringLiteral("Invalid port number %1").arg(n));
    if (isOpen() && n != m_commPort)
        raise(kErrPortInUse, QStringLiteral("Port is open"));
    m_commPort = n;
}

void SerialPort::setSettings(const LineSettings& settings)
{
    if (settings.baudRate <= 0)
        raise(kErrOther, QStringLiteral("Invalid settings \"%1\"").arg(settingsText(settings)));
#ifdef Q_OS_UNIX
    // The system's line settings know one and two stop bits only: 1.5 would go out as 1.
    if (settings.stopBits == SerialDevice::OneAndHalfStop)
        raise(kErrOther, QStringLiteral("1.5 stop bits are not available on this system "
                                        "(choose 1 or 2)"));
#endif
    m_line = settings;
    if (isOpen())
        applySettings();
}

void SerialPort::setHandshaking(int mode)
{
    m_handshaking = mode;
    if (isOpen())
        applySettings();
}

void SerialPort::setRtsEnable(bool on)
{
    m_rtsEnable = on;
    if (isOpen())
        applySettings();
}

bool SerialPort::isOpen() const
{
    return m_port.isOpen();
}

void SerialPort::raiseOpenError(SerialDevice::SerialPortError error, const QString& device)
{
    const QString port = QStringLiteral("COM%1 (%2)").arg(m_commPort).arg(device);
    const int number = openErrorNumber(error, device);
    switch (error) {
    case SerialDevice::DeviceNotFoundError:
        raise(number, QStringLiteral("No device %1").arg(port));
    case SerialDevice::PermissionError:
        if (number == kErrOther)
            raise(number, QStringLiteral("Permission denied on %1: the user needs access to it "
                                         "(on Debian: membership of the group dialout)")
                              .arg(device));
        raise(number, QStringLiteral("%1 is held by another program").arg(port));
    case SerialDevice::OpenError:
        raise(number, QStringLiteral("%1 is already open").arg(port));
    case SerialDevice::ResourceError:
        raise(number, QStringLiteral("%1 does not open: %2").arg(port, m_port.errorString()));
    case SerialDevice::NoError:
    case SerialDevice::WriteError:
    case SerialDevice::ReadError:
    case SerialDevice::UnsupportedOperationError:
    case SerialDevice::UnknownError:
    case SerialDevice::TimeoutError:
    case SerialDevice::NotOpenError:
        break;
    }
    raise(number, QStringLiteral("%1: %2").arg(port, m_port.errorString()));
}

int SerialPort::probeOnly(int n)
{
    // A number the port does not take is no port, as for setCommPort().
    if (n < 1 || n > kHighestPortNumber)
        return kErrNoSuchPort;
    const QString device = m_map.devicePath(n);
    if (device.isEmpty())
        return kErrNoSuchPort;
    // The device is opened, locked and let go again; it is not set up as a line, and the
    // lock file of its own is not waited for on the disk.
    DeviceLock probe;
    m_lockRefusal = {};
    const bool taken = probe.take(device, true, true);
    noteTakenOver(probe.check());
    if (!taken) {
        if (probe.check().free())
            return openErrnoNumber(probe.openError(), device);
        m_lockRefusal = probe.check();
        return kErrPortInUse;
    }
    probe.release();
    if (m_tap)
        m_tap->closed(n);
    return kErrNone;
}

void SerialPort::open()
{
    m_lockRefusal = {};
    if (isOpen())
        raise(kErrPortInUse, QStringLiteral("COM%1 is already open").arg(m_commPort));
    const QString device = devicePath();
    if (device.isEmpty())
        raise(kErrNoSuchPort, QStringLiteral("No device is COM%1").arg(m_commPort));
    m_pseudoTerminal = isPseudoTerminal(device);
    takeDevice(device);
    m_port.setPortName(device);
    m_port.clearError();
    if (!m_port.open(QIODevice::ReadWrite)) {
        const SerialDevice::SerialPortError error = m_port.error();
        m_port.clearError();
        m_guard.release();
        raiseOpenError(error, device);
    }
    m_lost = false;
    m_lostMessage.clear();
    m_held.clear();
    m_handedOn = 0;
    m_transmitterSeenEmpty = false;
    m_transmitterIgnored = false;
    // A closed port hears nothing: what the line held before this open is not input.
    m_port.clear(SerialDevice::Input);
    try {
        applySettings();
    } catch (const CommError&) {
        m_port.close();
        m_guard.release();
        throw;
    }
}

void SerialPort::applySettings()
{
    // A pseudo-terminal carries no parity, no 7-bit characters and no modem lines: those
    // settings are skipped there. A real device that refuses a setting is an error.
    bool ok = m_port.setBaudRate(m_line.baudRate);
    if (!m_pseudoTerminal || m_line.parity == SerialDevice::NoParity)
        ok = m_port.setParity(m_line.parity) && ok;
    if (!m_pseudoTerminal || m_line.dataBits == SerialDevice::Data8)
        ok = m_port.setDataBits(m_line.dataBits) && ok;
    ok = m_port.setStopBits(m_line.stopBits) && ok;
    const bool hardware = m_handshaking == 2 || m_handshaking == 3;
    ok = m_port.setFlowControl(hardware             ? SerialDevice::HardwareControl
                               : m_handshaking == 1 ? SerialDevice::SoftwareControl
                                                    : SerialDevice::NoFlowControl) &&
         ok;
    // Under RTS/CTS flow control the RTS line belongs to the flow control.
    if (!m_pseudoTerminal && !hardware)
        ok = m_port.setRequestToSend(m_rtsEnable) && ok;
    if (!ok) {
        const QString why = m_port.errorString();
        m_port.clearError();
        raise(kErrOther, QStringLiteral("The device refuses the settings %1: %2")
                             .arg(settingsText(m_line), why));
    }
}

void SerialPort::close()
{
    if (!m_port.isOpen())
        return;
    // What has not gone out of an unfinished send stays unsent: after a closed port nothing
    // more of it reaches the line. A send that has finished is the printer's: what the system
    // still holds of it is left to go out (a pseudo-terminal takes a short text at once and
    // cannot tell what its far end has not read yet; throwing that away would cut a frame
    // already reported as sent).
    if (m_sendUnderWay || bytesInTransit() > 0)
        m_port.clear(SerialDevice::Output);
    m_sendUnderWay = false;
    m_port.close();
    m_guard.release();
    m_port.clearError();
    m_lost = false;
    m_held.clear();
    if (m_tap)
        m_tap->closed(m_commPort);
}

void SerialPort::checkLost() const
{
    if (!m_port.isOpen())
        raise(kErrOther, QStringLiteral("COM%1 is not open").arg(m_commPort));
    if (m_lost)
        raise(kErrRead, m_lostMessage);
}

void SerialPort::write(const QByteArray& bytes)
{
    checkLost();
    if (bytes.isEmpty())
        return;
    if (m_port.write(bytes) < 0) {
        const QString why = m_port.errorString();
        m_port.clearError();
        raise(kErrWrite, QStringLiteral("Writing to COM%1 failed: %2").arg(m_commPort).arg(why));
    }
    if (m_tap)
        m_tap->sent(bytes, m_commPort, m_line.baudRate);
}

QByteArray SerialPort::input()
{
    checkLost();
    QByteArray data;
    {
        // Receive events are held back while the bytes are taken, however that ends.
        struct Reading {
            bool& on;
            explicit Reading(bool& flag) : on(flag) { on = true; }
            ~Reading() { on = false; }
        } reading(m_reading);
        data = std::exchange(m_held, QByteArray());
        data += m_port.readAll();
        // Take what the operating system already holds; a flood is read in bounded rounds.
        for (int round = 0; round < 64 && m_port.isOpen() && !m_lost && m_port.waitForReadyRead(0);
             ++round)
            data += m_port.readAll();
    }
    if (m_port.error() == SerialDevice::TimeoutError)
        m_port.clearError();
    if (m_tap && !data.isEmpty())
        m_tap->received(data, m_commPort, m_line.baudRate);
    checkLost();
    return data;
}

qint64 SerialPort::bytesToWrite() const
{
    return m_port.isOpen() ? m_port.bytesToWrite() : 0;
}

qint64 SerialPort::bytesInTransit() const
{
    qint64 queued = bytesToWrite();
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int kernel = 0;
    if (m_port.isOpen() && ::ioctl(int(m_port.handle()), TIOCOUTQ, &kernel) == 0 && kernel > 0)
        queued += kernel;
#elif defined(VOREL_OWN_SERIAL_DEVICE)
    queued += m_port.driverOutputQueue();
#endif
    return queued;
}

SerialPort::Transmitter SerialPort::transmitter() const
{
    if (!m_port.isOpen() || m_transmitterIgnored)
        return Transmitter::Unknown;
    Transmitter now = Transmitter::Unknown;
    if (m_transmitterCheck) {
        now = m_transmitterCheck();
    } else {
#if defined(Q_OS_UNIX) && defined(TIOCSERGETLSR) && defined(TIOCSER_TEMT)
        // The UART's line status: TEMT when its FIFO and shift register are both empty. The
        // serial core's drivers (8250 and its kin) and some USB drivers answer; a
        // pseudo-terminal and most USB drivers refuse the question.
        unsigned int lsr = 0;
        if (::ioctl(int(m_port.handle()), TIOCSERGETLSR, &lsr) == 0)
            now = (lsr & TIOCSER_TEMT) != 0 ? Transmitter::Empty : Transmitter::Sending;
#endif
    }
    if (now == Transmitter::Empty)
        m_transmitterSeenEmpty = true;
    return now;
}

void SerialPort::transmitterNeverEmptied()
{
    if (!m_transmitterSeenEmpty)
        m_transmitterIgnored = true;
}

bool SerialPort::outputHeldByLowCts() const
{
    const bool hardware = m_handshaking == 2 || m_handshaking == 3;
    if (!m_port.isOpen() || !hardware || bytesInTransit() == 0)
        return false;
#if defined(VOREL_OWN_SERIAL_DEVICE)
    return m_port.clearToSendLow();
#elif defined(Q_OS_UNIX)
    int lines = 0;
    return ::ioctl(int(m_port.handle()), TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS) == 0;
#else
    return (m_port.pinoutSignals() & SerialDevice::ClearToSendSignal) == 0;
#endif
}

void SerialPort::markLost(const QString& message)
{
    if (!m_port.isOpen() || m_lost)
        return;
    m_lost = true;
    m_lostMessage = message;
    // Handlers close the port; they run after the notification at hand has finished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_lost && m_port.isOpen())
                emit portLost();
        },
        Qt::QueuedConnection);
}

void SerialPort::raiseReceiveIfWaiting()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_port.isOpen() && !m_lost && m_rThreshold > 0 &&
                (!m_held.isEmpty() || m_port.bytesAvailable() > 0))
                emit commEvent(kEventReceive);
        },
        Qt::QueuedConnection);
}

void SerialPort::onReadyRead()
{
    if (!m_reading && m_rThreshold > 0)
        emit commEvent(kEventReceive);
}

bool SerialPort::deviceUsable() const
{
    if (!m_port.isOpen())
        return false;
#ifdef Q_OS_UNIX
    // A device that vanished, hung up or broke says so to poll(); one that merely had nothing
    // to give (EAGAIN: the bytes were taken by an earlier read) or was interrupted does not.
    pollfd pfd{int(m_port.handle()), POLLIN, 0};
    int ready = -1;
    do
        ready = ::poll(&pfd, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready >= 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
#else
    // The Win32 device reports only failures of the device itself.
    return false;
#endif
}

bool SerialPort::writeMayRetry() const
{
#ifdef Q_OS_UNIX
    // The device tells the failure only as the system's text of its error number.
    const QString why = m_port.errorString();
    return why == QString::fromLocal8Bit(std::strerror(EAGAIN)) ||
           why == QString::fromLocal8Bit(std::strerror(EWOULDBLOCK));
#else
    return false;
#endif
}

void SerialPort::resumeReading()
{
    // Qt stops watching the device after a read that failed; a read from the port starts the
    // watch again. What that read takes is kept for the next input().
    if (!m_port.isOpen() || m_lost)
        return;
    m_held += m_port.readAll();
    if (!m_held.isEmpty() && !m_reading && m_rThreshold > 0)
        emit commEvent(kEventReceive);
}

void SerialPort::onError(SerialDevice::SerialPortError error)
{
    switch (error) {
    case SerialDevice::NoError:
    case SerialDevice::TimeoutError: // a read that found nothing
        return;
    case SerialDevice::ResourceError:
    case SerialDevice::ReadError:
    case SerialDevice::WriteError:
        // Only a device that has gone or broken ends the link. A read that found the bytes
        // already taken leaves it as it was, and the read is watched again; so does a write
        // the device could not take at that moment (EAGAIN), which is tried again when the
        // device has room. Any other failed write ends the link.
        if (deviceUsable() && (error != SerialDevice::WriteError || writeMayRetry())) {
            m_port.clearError();
            if (error != SerialDevice::WriteError)
                QMetaObject::invokeMethod(
                    this, [this] { resumeReading(); }, Qt::QueuedConnection);
            return;
        }
        markLost(QStringLiteral("COM%1 failed: %2").arg(m_commPort).arg(m_port.errorString()));
        return;
    case SerialDevice::DeviceNotFoundError:
    case SerialDevice::PermissionError:
    case SerialDevice::OpenError:
    case SerialDevice::UnsupportedOperationError:
    case SerialDevice::UnknownError:
    case SerialDevice::NotOpenError:
        return; // reported by the operation that met it
    }
}

} // namespace vorel
