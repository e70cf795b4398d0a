#include "link/winserialdevice.h"

#include <QWinEventNotifier>

#include <windows.h>

#include <string>

namespace vorel {

namespace {

constexpr DWORD kQueueBytes = 4096;
constexpr DWORD kReadPiece = 4096;
constexpr DWORD kCancelWaitMs = 2000;

HANDLE newEvent()
{
    // Manual reset: an event stays set until the next operation is started.
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

} // namespace

struct WinSerialDevice::Io {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE readEvent = newEvent();
    HANDLE writeEvent = newEvent();
    OVERLAPPED readOv{}; // the read, or the wait for a character, under way
    DWORD eventMask = 0;
    bool waitingForCharacter = false;
    OVERLAPPED writeOv{};
    QWinEventNotifier readNotifier{readEvent};
    QWinEventNotifier writeNotifier{writeEvent};
    char readBuffer[kReadPiece] = {};
    QByteArray inFlight; // the bytes of the write under way
    bool reading = false;
    bool writing = false;

    Io()
    {
        readNotifier.setEnabled(false);
        writeNotifier.setEnabled(false);
    }
    ~Io()
    {
        readNotifier.setEnabled(false);
        writeNotifier.setEnabled(false);
        CloseHandle(readEvent);
        CloseHandle(writeEvent);
    }
    Io(const Io&) = delete;
    Io& operator=(const Io&) = delete;
};

WinSerialDevice::WinSerialDevice(QObject* parent) : QObject(parent), m_io(std::make_unique<Io>())
{
    connectNotifiers();
}

void WinSerialDevice::connectNotifiers()
{
    connect(&m_io->readNotifier, &QWinEventNotifier::activated, this, [this] {
        const qsizetype before = m_input.size();
        finishRead(true);
        if (m_input.size() > before)
            emit readyRead();
    });
    connect(&m_io->writeNotifier, &QWinEventNotifier::activated, this, [this] { finishWrite(); });
}

bool WinSerialDevice::waitForEnd(void* event, bool& pending)
{
    if (!pending)
        return true;
    if (WaitForSingleObject(event, kCancelWaitMs) != WAIT_OBJECT_0)
        return false;
    pending = false;
    return true;
}

WinSerialDevice::~WinSerialDevice()
{
    close();
}

void WinSerialDevice::setPortName(const QString& name)
{
    m_name = name;
}

void WinSerialDevice::setError(SerialPortError error, const QString& text)
{
    m_error = error;
    m_errorString = text;
}

void WinSerialDevice::clearError()
{
    setError(NoError, QString());
}

void* WinSerialDevice::handle() const
{
    return m_io->handle;
}

bool WinSerialDevice::isOpen() const
{
    return m_io->handle != INVALID_HANDLE_VALUE;
}

bool WinSerialDevice::open(QIODevice::OpenMode mode)
{
    Q_UNUSED(mode);
    if (isOpen()) {
        setError(OpenError, QStringLiteral("The device is already open"));
        return false;
    }
    // "\\.\COM10": the device namespace reaches every COM number, also those above 9.
    QString path = m_name;
    if (!path.startsWith(QLatin1String("\\\\.\\")))
        path.prepend(QLatin1String("\\\\.\\"));
    const std::wstring wide = path.toStdWString();
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            setError(DeviceNotFoundError, qt_error_string(int(code)));
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // Windows opens a COM device for one program at a time.
            setError(PermissionError, qt_error_string(int(code)));
            break;
        default:
            setError(OpenError, qt_error_string(int(code)));
            break;
        }
        return false;
    }
    m_io->handle = h;
    SetupComm(h, kQueueBytes, kQueueBytes);
    // A read returns with what the driver holds. When it holds nothing, Windows ends the read
    // at once and the next one waits for the character event; Wine keeps the read under way
    // until the first byte comes (and, over a pseudo-terminal, never raises the character
    // event, nor ends a read that waits for a first byte by the time-outs' rule for that).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(h, &timeouts) || !SetCommMask(h, EV_RXCHAR) || !applyState()) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        m_io->handle = INVALID_HANDLE_VALUE;
        if (m_error == NoError)
            setError(OpenError, qt_error_string(int(code)));
        return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_input.clear();
    m_output.clear();
    return isOpen();
}

void WinSerialDevice::close()
{
    if (!isOpen())
        return;
    HANDLE h = m_io->handle;
    m_io->readNotifier.setEnabled(false);
    m_io->writeNotifier.setEnabled(false);
    SetCommMask(h, 0); // ends a wait for the character event
    PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
    CancelIoEx(h, nullptr);
    // Closing the handle ends what is still under way; the buffers stay until it has ended.
    CloseHandle(h);
    m_io->handle = INVALID_HANDLE_VALUE;
    const bool ended =
        waitForEnd(m_io->readEvent, m_io->reading) & waitForEnd(m_io->writeEvent, m_io->writing);
    m_io->inFlight.clear();
    if (!ended) {
        // An operation that outlived its cancellation may still write into its buffer: that
        // buffer is left to it, and the device goes on with new ones.
        (void)m_io.release();
        m_io = std::make_unique<Io>();
        connectNotifiers();
    }
    m_input.clear();
    m_output.clear();
}

bool WinSerialDevice::applyState()
{
    if (!isOpen())
        return true;
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(m_io->handle, &dcb)) {
        setError(UnsupportedOperationError, qt_error_string(int(GetLastError())));
        return false;
    }
    dcb.BaudRate = DWORD(m_rate);
    dcb.ByteSize = BYTE(m_dataBits);
    switch (m_parity) {
    case NoParity:
        dcb.Parity = NOPARITY;
        break;
    case EvenParity:
        dcb.Parity = EVENPARITY;
        break;
    case OddParity:
        dcb.Parity = ODDPARITY;
        break;
    case SpaceParity:
        dcb.Parity = SPACEPARITY;
        break;
    case MarkParity:
        dcb.Parity = MARKPARITY;
        break;
    }
    dcb.fParity = m_parity == NoParity ? FALSE : TRUE;
    switch (m_stopBits) {
    case OneStop:
        dcb.StopBits = ONESTOPBIT;
        break;
    case OneAndHalfStop:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case TwoStop:
        dcb.StopBits = TWOSTOPBITS;
        break;
    }
    dcb.fBinary = TRUE;
    dcb.fAbortOnError = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    const bool hardware = m_flow == HardwareControl;
    const bool software = m_flow == SoftwareControl;
    dcb.fOutxCtsFlow = hardware ? TRUE : FALSE;
    if (hardware)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = software ? TRUE : FALSE;
    dcb.fInX = software ? TRUE : FALSE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!SetCommState(m_io->handle, &dcb)) {
        setError(UnsupportedOperationError, qt_error_string(int(GetLastError())));
        return false;
    }
    return true;
}

bool WinSerialDevice::setBaudRate(qint32 rate)
{
    m_rate = rate;
    return applyState();
}

bool WinSerialDevice::setParity(Parity parity)
{
    m_parity = parity;
    return applyState();
}

bool WinSerialDevice::setDataBits(DataBits bits)
{
    m_dataBits = bits;
    return applyState();
}

bool WinSerialDevice::setStopBits(StopBits bits)
{
    m_stopBits = bits;
    return applyState();
}

bool WinSerialDevice::setFlowControl(FlowControl flow)
{
    m_flow = flow;
    return applyState();
}

bool WinSerialDevice::setRequestToSend(bool on)
{
    if (!isOpen())
        return true;
    if (!EscapeCommFunction(m_io->handle, on ? SETRTS : CLRRTS)) {
        const DWORD code = GetLastError();
        // A port without modem lines (a virtual one, such as Wine's over a pseudo-terminal)
        // has no RTS to set, as a pseudo-terminal on Linux has none.
        if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER)
            return true;
        setError(UnsupportedOperationError, qt_error_string(int(code)));
        return false;
    }
    return true;
}

void WinSerialDevice::fail(SerialPortError error, unsigned long code)
{
    m_io->readNotifier.setEnabled(false);
    m_io->writeNotifier.setEnabled(false);
    setError(error, qt_error_string(int(code)));
    emit errorOccurred(error);
}

void WinSerialDevice::startRead()
{
    startOperation(false);
}

void WinSerialDevice::startOperation(bool waitForCharacter)
{
    if (!isOpen() || m_io->reading)
        return;
    ResetEvent(m_io->readEvent);
    m_io->readOv = OVERLAPPED{};
    m_io->readOv.hEvent = m_io->readEvent;
    m_io->waitingForCharacter = waitForCharacter;
    // Completed at once or pending: either way the event tells, and finishRead takes it.
    const BOOL done =
        waitForCharacter
            ? WaitCommEvent(m_io->handle, &m_io->eventMask, &m_io->readOv)
            : ReadFile(m_io->handle, m_io->readBuffer, kReadPiece, nullptr, &m_io->readOv);
    if (!done && GetLastError() != ERROR_IO_PENDING) {
        fail(ResourceError, GetLastError());
        return;
    }
    m_io->reading = true;
    m_io->readNotifier.setEnabled(true);
}

bool WinSerialDevice::finishRead(bool keep)
{
    if (!isOpen())
        return false;
    if (!m_io->reading) {
        startRead();
        return false;
    }
    DWORD got = 0;
    if (!GetOverlappedResult(m_io->handle, &m_io->readOv, &got, FALSE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE)
            return false; // nothing has arrived
        m_io->reading = false;
        if (code == ERROR_OPERATION_ABORTED) {
            startRead();
            return false;
        }
        fail(ResourceError, code);
        return false;
    }
    m_io->reading = false;
    if (m_io->waitingForCharacter) {
        startRead(); // a character has come: the read takes it
        return false;
    }
    if (keep && got > 0)
        m_input.append(m_io->readBuffer, qsizetype(got));
    // An empty read: the driver held nothing, so the next arrival is waited for.
    startOperation(got == 0);
    return true;
}

QByteArray WinSerialDevice::readAll()
{
    QByteArray data;
    data.swap(m_input);
    return data;
}

bool WinSerialDevice::waitForReadyRead(int msecs)
{
    Q_UNUSED(msecs);
    const qsizetype before = m_input.size();
    finishRead(true);
    if (m_input.size() > before)
        return true;
    setError(TimeoutError, QStringLiteral("Nothing has arrived"));
    return false;
}

qint64 WinSerialDevice::write(const QByteArray& bytes)
{
    if (!isOpen()) {
        setError(NotOpenError, QStringLiteral("The device is not open"));
        return -1;
    }
    m_output += bytes;
    startWrite();
    return bytes.size();
}

void WinSerialDevice::startWrite()
{
    if (!isOpen() || m_io->writing || m_output.isEmpty())
        return;
    m_io->inFlight.swap(m_output);
    m_output.clear();
    ResetEvent(m_io->writeEvent);
    m_io->writeOv = OVERLAPPED{};
    m_io->writeOv.hEvent = m_io->writeEvent;
    if (!WriteFile(m_io->handle, m_io->inFlight.constData(), DWORD(m_io->inFlight.size()), nullptr,
                   &m_io->writeOv) &&
        GetLastError() != ERROR_IO_PENDING) {
        m_io->inFlight.clear();
        fail(WriteError, GetLastError());
        return;
    }
    m_io->writing = true;
    m_io->writeNotifier.setEnabled(true);
}

void WinSerialDevice::finishWrite()
{
    if (!isOpen() || !m_io->writing)
        return;
    DWORD sent = 0;
    if (!GetOverlappedResult(m_io->handle, &m_io->writeOv, &sent, FALSE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE)
            return;
        m_io->writing = false;
        m_io->inFlight.clear();
        if (code != ERROR_OPERATION_ABORTED)
            fail(WriteError, code);
        return;
    }
    m_io->writing = false;
    m_io->writeNotifier.setEnabled(false);
    // Without write timeouts the driver takes the whole piece; whatever it did not take is
    // sent again ahead of what was queued meanwhile.
    if (qsizetype(sent) < m_io->inFlight.size())
        m_output.prepend(m_io->inFlight.mid(qsizetype(sent)));
    m_io->inFlight.clear();
    if (sent > 0)
        emit bytesWritten(qint64(sent));
    startWrite();
}

qint64 WinSerialDevice::bytesToWrite() const
{
    return m_output.size() + (m_io->writing ? m_io->inFlight.size() : 0);
}

qint64 WinSerialDevice::driverOutputQueue() const
{
    if (!isOpen())
        return 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_io->handle, &errors, &status))
        return 0;
    return qint64(status.cbOutQue);
}

bool WinSerialDevice::clearToSendLow() const
{
    DWORD lines = 0;
    return isOpen() && GetCommModemStatus(m_io->handle, &lines) && (lines & MS_CTS_ON) == 0;
}

bool WinSerialDevice::clear(Direction directions)
{
    if (!isOpen())
        return false;
    if (directions & Input) {
        // The read under way ends with the first byte that arrives: when it has ended, what it
        // took arrived before now and goes; when it has not, it has taken nothing.
        finishRead(false);
        PurgeComm(m_io->handle, PURGE_RXCLEAR);
        m_input.clear();
    }
    if (directions & Output) {
        PurgeComm(m_io->handle, PURGE_TXABORT | PURGE_TXCLEAR);
        if (m_io->writing) {
            CancelIoEx(m_io->handle, &m_io->writeOv);
            if (waitForEnd(m_io->writeEvent, m_io->writing))
                m_io->writeNotifier.setEnabled(false);
        }
        m_io->inFlight.clear();
        m_output.clear();
    }
    return true;
}

} // namespace vorel
