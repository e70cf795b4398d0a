#pragma once

// The serial device of a Windows build that has no Qt SerialPort: the Win32 communications
// API (a COM device opened for overlapped reads and writes) behind the few calls the serial
// port makes of its device. Its enumerations take the values of Qt SerialPort's, so the
// settings mean the same on every build.

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QString>

#include <memory>

namespace vorel {

class WinSerialDevice : public QObject {
    Q_OBJECT
public:
    enum Parity { NoParity = 0, EvenParity = 2, OddParity = 3, SpaceParity = 4, MarkParity = 5 };
    enum DataBits { Data5 = 5, Data6 = 6, Data7 = 7, Data8 = 8 };
    enum StopBits { OneStop = 1, OneAndHalfStop = 3, TwoStop = 2 };
    enum FlowControl { NoFlowControl, HardwareControl, SoftwareControl };
    enum Direction { Input = 1, Output = 2, AllDirections = Input | Output };
    enum SerialPortError {
        NoError,
        DeviceNotFoundError,
        PermissionError,
        OpenError,
        WriteError,
        ReadError,
        ResourceError,
        UnsupportedOperationError,
        UnknownError,
        TimeoutError,
        NotOpenError
    };
    Q_ENUM(Parity)
    Q_ENUM(DataBits)
    Q_ENUM(StopBits)
    Q_ENUM(SerialPortError)

    explicit WinSerialDevice(QObject* parent = nullptr);
    ~WinSerialDevice() override;

    // "COM3" or "\\.\COM3".
    void setPortName(const QString& name);
    bool open(QIODevice::OpenMode mode);
    void close();
    bool isOpen() const;

    bool setBaudRate(qint32 rate);
    bool setParity(Parity parity);
    bool setDataBits(DataBits bits);
    bool setStopBits(StopBits bits);
    bool setFlowControl(FlowControl flow);
    bool setRequestToSend(bool on);

    // Queues the bytes; they go out one overlapped write at a time.
    qint64 write(const QByteArray& bytes);
    QByteArray readAll();
    // Received and not yet read.
    qint64 bytesAvailable() const { return m_input.size(); }
    // Takes a read that has completed meanwhile; true when it brought bytes. Only a wait of 0
    // is offered (the serial port never blocks on its device).
    bool waitForReadyRead(int msecs);
    // Written but not yet taken by the system's driver.
    qint64 bytesToWrite() const;
    // What the driver still holds to send (ClearCommError's output queue).
    qint64 driverOutputQueue() const;
    // The CTS line reads low (GetCommModemStatus); false when it cannot be read.
    bool clearToSendLow() const;
    bool clear(Direction directions);

    SerialPortError error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    void clearError();
    void* handle() const;

signals:
    void readyRead();
    void bytesWritten(qint64 bytes);
    void errorOccurred(WinSerialDevice::SerialPortError error);

private:
    struct Io;
    void connectNotifiers();
    // Waits a bounded time for a cancelled operation to end; false when it did not.
    static bool waitForEnd(void* event, bool& pending);
    bool applyState();
    void startRead();
    void startOperation(bool waitForCharacter);
    // Takes the read that has ended (its bytes kept or dropped) and starts the next; false
    // while it is still under way.
    bool finishRead(bool keep);
    void startWrite();
    void finishWrite();
    void fail(SerialPortError error, unsigned long code);
    void setError(SerialPortError error, const QString& text);

    std::unique_ptr<Io> m_io;
    QString m_name;
    qint32 m_rate = 9600;
    Parity m_parity = NoParity;
    DataBits m_dataBits = Data8;
    StopBits m_stopBits = OneStop;
    FlowControl m_flow = NoFlowControl;
    QByteArray m_input;
    QByteArray m_output; // waiting for the write in flight to finish
    SerialPortError m_error = NoError;
    QString m_errorString;
};

} // namespace vorel
