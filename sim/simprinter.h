#pragma once

#include "sim/fglparser.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vorel::sim {

// A ticket printer on the far end of a pseudo-terminal. The program under test opens
// devicePath() (or the link) as its serial port; this object answers FGL status queries,
// stores downloaded fonts and logos, counts printed tickets, and can misbehave on request.
// It runs on its own thread; every public method may be called from any thread, but
// hangUp() and reappear() from one thread at a time.
class SimPrinter {
public:
    using Clock = std::chrono::steady_clock;

    // Opens the pty and starts answering. With a non-empty linkPath, a symlink of that name
    // points at the device (an existing file of that name is replaced).
    explicit SimPrinter(const QString& linkPath = {});
    ~SimPrinter();
    SimPrinter(const SimPrinter&) = delete;
    SimPrinter& operator=(const SimPrinter&) = delete;

    // False when the pty could not be opened; errorString() says why.
    bool isOpen() const;
    QString errorString() const;

    // The slave device, /dev/pts/N (empty while hung up), and the symlink to it.
    QString devicePath() const;
    QString linkPath() const;
    void setLinkPath(const QString& path);

    // The line speed the printer works at; at any other speed it hears only noise.
    void setBaudRate(int bitsPerSecond);
    int baudRate() const;
    // The stop bits the printer's line works with (1 or 2); at the other setting it hears
    // only noise. 0 (the default): it hears either.
    void setStopBits(int stopBits);
    // The speed currently set on the line by whoever holds the device, in bits per second.
    int currentLineSpeed() const;

    // Identity and memory.
    void setSerialNumber(const QByteArray& serial);
    void setFirmware(const QByteArray& model, const QByteArray& revision);
    void setFreeMemory(quint32 bytes);
    quint32 freeMemory() const;

    // Misbehaviour.
    void setSilent(bool silent);          // receives and acts, but never answers
    void setReplyDelayMs(int ms);         // answers this long after the command arrived
    void setGarbage(bool garbage);        // answers with bytes of the right length but no sense
    void setReadRate(int bytesPerSecond); // reads the line at most this fast; 0 = unlimited
    int readRate() const;
    void stallFor(int ms); // reads nothing for this long, then goes on
                           // (a printer busy printing or out of paper)
    void switchOffAndOn(); // drops what it was in the middle of (a cut download); keeps the rest
    void sendStatus(const QByteArray& bytes); // sends unsolicited status bytes now
    void sendStatus(const std::string& bytes);
    void hangUp();   // the device vanishes: pty closed, symlink removed
    void reappear(); // a new pty, the symlink made again; stored files and settings are kept

    // What arrived at the right line speed, byte for byte (frames and text included).
    QByteArray received() const;
    void clearReceived();
    bool waitForReceived(std::size_t bytes, int timeoutMs) const;
    bool waitForReceivedContains(const QByteArray& bytes, int timeoutMs) const;
    // Every byte read from the line, at any speed. Its bytes are numbered in this count: the
    // n-th byte the printer read is raw byte n-1.
    std::size_t rawByteCount() const;
    // The count rawByteCount() will reach once the printer has read what is on the line now,
    // as far as the line shows it: a pseudo-terminal shows at most the 4095 bytes its reading
    // side holds, and holds more behind them that it does not count.
    std::size_t rawOnceRead() const;
    bool waitForRawBytes(std::size_t bytes, int timeoutMs) const;
    // How long, in milliseconds, the printer needs at its present stall and read rate to read
    // what is on the line now (0 when nothing waits), or `atLeast` bytes when more than the
    // line shows are known to wait (a whole frame the system took).
    int backlogMs(std::size_t atLeast = 0) const;
    // What became of the raw bytes [from, to) that have been read (since the last
    // clearReceived()): those heard at the printer's speed, in order, and how many were heard
    // as noise; `heardAfterNoise` when a byte was heard at the right speed after one of the
    // range was noise.
    struct Hearing {
        QByteArray heard;
        std::size_t noise = 0;
        bool heardAfterNoise = false;
    };
    Hearing hearing(std::size_t from, std::size_t to) const;
    // The size received() will have once the printer has read what is on the line now (a
    // slow line holds bytes it has not read yet); both taken at one moment.
    std::size_t receivedOnceRead() const;
    // The well-formed commands received, without their brackets ("S1", "DF5", ...).
    QStringList commands() const;

    // Stored downloads, by id ("font1", "logo1", ... in order of arrival).
    QMap<QString, QByteArray> fonts() const;
    QMap<QString, QByteArray> logos() const;
    int ticketsPrinted() const;

    // Called on the printer's thread with readable one-line descriptions of what it receives
    // and sends. Set it before the device is used; it must not call back into this object.
    void setLogger(std::function<void(const std::string&)> logger);

private:
    struct PendingReply {
        Clock::time_point due;
        std::string bytes;
    };

    bool openPty();
    void closePty();
    void startThread();
    void stopThread();
    void makeLink();
    void removeLink();
    void wake();
    void run();

    // The following run on the printer's thread with m_mutex held.
    void takeBytes(const char* data, std::size_t size);
    void handle(const FglEvent& event);
    void handleCommand(const std::string& command);
    void store(const FglEvent& event);
    void reply(std::string bytes);
    void flushDue(Clock::time_point now);
    void writeOut();
    void log(const std::string& line);
    std::size_t waitingOnLine() const; // bytes on the line the printer has not read yet
    bool lineMatches() const;          // the line is set as the printer works

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;

    int m_master = -1;
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    QString m_devicePath;
    QString m_linkPath;
    QString m_error;

    int m_baudRate;
    QByteArray m_serial;
    QByteArray m_model;
    QByteArray m_revision;
    quint32 m_freeMemory;
    bool m_silent = false;
    bool m_garbage = false;
    int m_replyDelayMs = 0;
    int m_readRate = 0;

    FglParser m_parser;
    QByteArray m_received;
    std::size_t m_rawBytes = 0;
    // Stretches of raw bytes heard as noise, in order, each with the size received() had
    // when it began; raw bytes below m_rawBase were read before the last clearReceived().
    struct NoiseStretch {
        std::size_t rawStart;
        std::size_t receivedAt;
        std::size_t length;
    };
    std::vector<NoiseStretch> m_noise;
    std::size_t m_rawBase = 0;
    QStringList m_commands;
    QMap<QString, QByteArray> m_fonts;
    QMap<QString, QByteArray> m_logos;
    int m_nextFontId = 1;
    int m_nextLogoId = 1;
    int m_tickets = 0;
    int m_repeat = 0;
    int m_lastSpeed = -1;
    int m_stopBits = 0;
    int m_lastStopBits = -1;

    std::deque<PendingReply> m_replies; // answers waiting for their delay
    std::string m_out;                  // bytes due on the line, not yet written
    std::mt19937 m_random;
    std::function<void(const std::string&)> m_logger;

    // Read pacing: the burst began at m_burstStart and m_burstBytes were read since.
    bool m_burstActive = false;
    Clock::time_point m_stallUntil{};
    Clock::time_point m_burstStart;
    std::size_t m_burstBytes = 0;
};

} // namespace vorel::sim
