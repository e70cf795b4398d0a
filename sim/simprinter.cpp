/*
 * Plays a ticket printer on the master side of a pseudo-terminal. One thread, run(), reads what
 * another program writes to the device; takeBytes() passes it through the parser to handle(), and
 * answers go by reply() into a timed queue, then m_out, then writeOut(). m_mutex guards the shared
 * state, and run() lets go of it while waiting, so that other threads can look or change settings;
 * a pipe wakes it early. Helpers such as openPty() and writeOut() expect the lock held, while
 * stopThread() must be called without it. Stored files and counters outlive hangUp() and
 * reappear().
 */
#include "sim/simprinter.h"

#include "sim/linespeed.h"
#include "sim/simconstants.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vorel::sim {

namespace {

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Uses errno as it stands, so it comes straight after the failing call, before a close() can
// change it.
QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

// Errors are left in m_error, not thrown. The defaults are string literals, so data() ends in a
// zero byte and converts whole. The fixed seed makes the noise repeat from run to run for the same
// sequence of draws.
SimPrinter::SimPrinter(const QString& linkPath)
    : m_linkPath(linkPath), m_baudRate(kDefaultBaudRate), m_serial(kDefaultSerialNumber.data()),
      m_model(kDefaultFirmwareModel.data()), m_revision(kDefaultFirmwareRevision.data()),
      m_freeMemory(kDefaultFreeMemoryBytes), m_random(kGarbageSeed)
{
    int pipeFds[2];
    // Non-blocking at both ends: run() empties the pipe until a read fails, and wake() must not
    // hang on a full one.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = errnoText("pipe2");
        return;
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    std::lock_guard lock(m_mutex);
    if (!openPty())
        return;
    makeLink();
    startThread();
}

SimPrinter::~SimPrinter()
{
    // The thread goes first: it uses the device and the pipe, and it needs the lock to see that it
    // should stop, so the lock is taken only after the join.
    stopThread();
    std::lock_guard lock(m_mutex);
    closePty();
    removeLink();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

bool SimPrinter::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_master >= 0;
}

QString SimPrinter::errorString() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString SimPrinter::devicePath() const
{
    std::lock_guard lock(m_mutex);
    return m_devicePath;
}

QString SimPrinter::linkPath() const
{
    std::lock_guard lock(m_mutex);
    return m_linkPath;
}

void SimPrinter::setLinkPath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    // Removes the link under the old path, so it has to run before the path changes. While
    // unplugged the new path is only stored, and reappear() makes the link.
    removeLink();
    m_linkPath = path;
    if (m_master >= 0)
        makeLink();
}

void SimPrinter::setBaudRate(int bitsPerSecond)
{
    std::lock_guard lock(m_mutex);
    m_baudRate = bitsPerSecond;
}

void SimPrinter::setStopBits(int stopBits)
{
    std::lock_guard lock(m_mutex);
    m_stopBits = stopBits;
    m_lastStopBits = -1;
}

// Asks the device each time, since the other program may change its settings at any moment. A
// speed that cannot be read is 0 and so never equals a positive rate: the line then counts as
// foreign.
bool SimPrinter::lineMatches() const
{
    return lineSpeed(m_slave) == m_baudRate &&
           (m_stopBits == 0 || lineStopBits(m_slave) == m_stopBits);
}

int SimPrinter::baudRate() const
{
    std::lock_guard lock(m_mutex);
    return m_baudRate;
}

int SimPrinter::currentLineSpeed() const
{
    std::lock_guard lock(m_mutex);
    return m_slave >= 0 ? lineSpeed(m_slave) : 0;
}

void SimPrinter::setSerialNumber(const QByteArray& serial)
{
    std::lock_guard lock(m_mutex);
    m_serial = serial;
}

void SimPrinter::setFirmware(const QByteArray& model, const QByteArray& revision)
{
    std::lock_guard lock(m_mutex);
    m_model = model;
    m_revision = revision;
}

void SimPrinter::setFreeMemory(quint32 bytes)
{
    std::lock_guard lock(m_mutex);
    m_freeMemory = bytes;
}

quint32 SimPrinter::freeMemory() const
{
    std::lock_guard lock(m_mutex);
    return m_freeMemory;
}

void SimPrinter::setSilent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void SimPrinter::setReplyDelayMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_replyDelayMs = std::max(0, ms);
}

void SimPrinter::setGarbage(bool garbage)
{
    std::lock_guard lock(m_mutex);
    m_garbage = garbage;
}

void SimPrinter::setReadRate(int bytesPerSecond)
{
    {
        std::lock_guard lock(m_mutex);
        m_readRate = std::max(0, bytesPerSecond);
        m_burstActive = false;
    }
    wake();
}

int SimPrinter::readRate() const
{
    std::lock_guard lock(m_mutex);
    return m_readRate;
}

void SimPrinter::stallFor(int ms)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaces a running stall and does not add to it; 0 or less ends it. Only reading stops:
        // answers and status bytes still go out.
        m_stallUntil = Clock::now() + std::chrono::milliseconds(std::max(0, ms));
        m_burstActive = false;
        if (ms > 0)
            log("stalled for " + std::to_string(ms) + " ms");
    }
    wake();
}

// Stored files, free memory, the ticket count and the settings stay; what is lost is the half-read
// input, the repeat count and the unsent output.
void SimPrinter::switchOffAndOn()
{
    {
        std::lock_guard lock(m_mutex);
        m_parser.reset();
        m_repeat = 0;
        m_replies.clear();
        m_out.clear();
        log("switched off and on");
    }
    wake();
}

void SimPrinter::sendStatus(const QByteArray& bytes)
{
    sendStatus(toStd(bytes));
}

// Goes straight to the output, past the reply queue, so silence, garbage and delay do not touch
// it; a mismatched line still turns it to noise in writeOut().
void SimPrinter::sendStatus(const std::string& bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_master < 0)
            return;
        log("status " + escapeBytes(bytes));
        m_out += bytes;
    }
    wake();
}

void SimPrinter::hangUp()
{
    stopThread();
    std::lock_guard lock(m_mutex);
    if (m_master < 0)
        return;
    log("hang up");
    closePty();
    removeLink();
}

// Does nothing while plugged in, and on failure leaves the reason in m_error.
void SimPrinter::reappear()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_master >= 0 || !openPty())
            return;
        makeLink();
        log("reappeared as " + m_devicePath.toStdString());
    }
    startThread();
}

QByteArray SimPrinter::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void SimPrinter::clearReceived()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_commands.clear();
    m_noise.clear();
    // m_rawBytes keeps counting; the base records which raw byte the now empty buffer starts at.
    // The noise list goes too, since hearing() subtracts it from positions counted from this base.
    m_rawBase = m_rawBytes;
}

// Counts from the last clearReceived(), so bytes that came before the call are enough. The wait
// lets go of the lock, takeBytes() wakes it, and false means the time ran out.
bool SimPrinter::waitForReceived(std::size_t bytes, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return static_cast<std::size_t>(m_received.size()) >= bytes; });
}

bool SimPrinter::waitForReceivedContains(const QByteArray& bytes, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_received.contains(bytes); });
}

std::size_t SimPrinter::rawByteCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rawBytes;
}

// Expects the lock held. A closed device or a failed query counts as nothing waiting.
std::size_t SimPrinter::waitingOnLine() const
{
    int waiting = 0;
    if (m_master < 0 || ::ioctl(m_master, FIONREAD, &waiting) != 0 || waiting < 0)
        waiting = 0;
    return static_cast<std::size_t>(waiting);
}

std::size_t SimPrinter::receivedOnceRead() const
{
    std::lock_guard lock(m_mutex); // the printer reads the line only while holding it
    return static_cast<std::size_t>(m_received.size()) + waitingOnLine();
}

std::size_t SimPrinter::rawOnceRead() const
{
    std::lock_guard lock(m_mutex);
    return m_rawBytes + waitingOnLine();
}

bool SimPrinter::waitForRawBytes(std::size_t bytes, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_rawBytes >= bytes; });
}

// Time run() needs to read what waits: the rest of a stall plus the bytes at the read rate. 1152
// bytes at 11520 bytes/s and 250 ms of stall give 250 + 100 + 1 = 351 ms. Without a read rate,
// reading counts as 0; with nothing to read the result is 0 even in a stall.
int SimPrinter::backlogMs(std::size_t atLeast) const
{
    using namespace std::chrono;
    std::lock_guard lock(m_mutex);
    const std::size_t waiting = std::max(waitingOnLine(), atLeast);
    if (waiting == 0)
        return 0;
    const auto now = Clock::now();
    const auto stall = m_stallUntil > now ? ceil<milliseconds>(m_stallUntil - now).count() : 0;
    const auto reading =
        m_readRate > 0 ? static_cast<long long>(waiting) * 1000 / m_readRate + 1 : 0;
    return static_cast<int>(std::min<long long>(stall + reading, INT_MAX));
}

// Sorts the raw bytes from `from` up to but not including `to` into heard and noise. With bytes
// 0-9 heard, 10-14 noise and 15-19 heard, hearing(8, 18) takes 8-9 from received(), counts 5 as
// noise, then takes 15-17 from received() at 15 - 5 = 10; heardAfterNoise becomes true.
SimPrinter::Hearing SimPrinter::hearing(std::size_t from, std::size_t to) const
{
    std::lock_guard lock(m_mutex);
    Hearing h;
    from = std::max(from, m_rawBase);
    to = std::min(to, m_rawBytes);
    if (from >= to)
        return h;
    // Raw bytes outside the noise stretches were heard, in order: raw byte x sits in
    // received() at x - m_rawBase less the noise read before it.
    std::size_t noiseBefore = 0;
    std::size_t pos = from;
    bool sawNoise = false;
    auto takeHeard = [&](std::size_t end) {
        // An empty stretch must not set heardAfterNoise.
        if (end <= pos)
            return;
        const std::size_t at = pos - m_rawBase - noiseBefore;
        h.heard.append(
            m_received.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(end - pos)));
        h.heardAfterNoise = h.heardAfterNoise || sawNoise;
        pos = end;
    };
    for (const NoiseStretch& n : m_noise) {
        const std::size_t end = n.rawStart + n.length;
        // Noise wholly before the range only shifts the place in received().
        if (end <= pos) {
            noiseBefore += n.length;
            continue;
        }
        if (n.rawStart >= to)
            break;
        takeHeard(std::min(n.rawStart, to));
        // Part of this stretch may lie before `from`.
        noiseBefore += pos > n.rawStart ? pos - n.rawStart : 0;
        // For a range starting inside the stretch, the part before it was added just above: from
        // 12 in noise 10-14, 2 bytes before and 3 here make the full 5.
        const std::size_t noiseEnd = std::min(end, to);
        h.noise += noiseEnd - pos;
        noiseBefore += noiseEnd - pos;
        sawNoise = true;
        pos = noiseEnd;
        if (pos >= to)
            break;
    }
    takeHeard(to);
    return h;
}

QStringList SimPrinter::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

QMap<QString, QByteArray> SimPrinter::fonts() const
{
    std::lock_guard lock(m_mutex);
    return m_fonts;
}

QMap<QString, QByteArray> SimPrinter::logos() const
{
    std::lock_guard lock(m_mutex);
    return m_logos;
}

int SimPrinter::ticketsPrinted() const
{
    std::lock_guard lock(m_mutex);
    return m_tickets;
}

// The logger runs under m_mutex, in the printer's thread or in the caller's, so it must not call
// back into this class. An empty function turns logging off.
void SimPrinter::setLogger(std::function<void(const std::string&)> logger)
{
    std::lock_guard lock(m_mutex);
    m_logger = std::move(logger);
}

// Members are set only once the slave is open, so a failure changes just m_error and closes what
// was opened here.
bool SimPrinter::openPty()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        m_error = errnoText("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name)) {
        m_error = errnoText("pty set-up");
        ::close(master);
        return false;
    }
    // Keeping the slave open ourselves means the line survives the program closing it, and
    // lets us read the speed the program set.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        m_error = errnoText("open slave");
        ::close(master);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        // Raw mode passes bytes unchanged both ways; with echo on, the printer would read its own
        // answers back as input.
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(slave, TCSANOW, &tio);
    }
    // run() reads and writes while holding the lock, so neither call may block.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_devicePath = QString::fromLocal8Bit(name);
    m_error.clear();
    m_parser.reset();
    m_repeat = 0;
    m_lastSpeed = -1;
    m_lastStopBits = -1;
    m_burstActive = false;
    return true;
}

// The thread must have stopped, as it polls these descriptors. Unsent output is dropped so that it
// cannot turn up on the next device; -1 makes a second call harmless.
void SimPrinter::closePty()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    m_devicePath.clear();
    m_replies.clear();
    m_out.clear();
    m_parser.reset();
}

void SimPrinter::startThread()
{
    // Assigning to a std::thread that is still joinable would end the program.
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

// Call it without m_mutex and not from the printer's thread: it takes the lock itself and joins.
// The flag is cleared after the join so that startThread() can work again.
void SimPrinter::stopThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    m_stop = false;
}

void SimPrinter::makeLink()
{
    if (m_linkPath.isEmpty() || m_devicePath.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(m_linkPath);
    struct stat st {};
    // lstat looks at the link itself, so one left dangling is found and replaced too. Anything but
    // a symlink is kept and reported, and the printer goes on without a link.
    if (lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            m_error = QStringLiteral("%1 exists and is not a symlink").arg(m_linkPath);
            return;
        }
        ::unlink(link.constData());
    }
    if (::symlink(QFile::encodeName(m_devicePath).constData(), link.constData()) != 0)
        m_error = errnoText("symlink");
}

void SimPrinter::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(m_linkPath);
    struct stat st {};
    if (lstat(link.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(link.constData());
}

void SimPrinter::wake()
{
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        // The result does not matter: if the pipe is full, the thread has plenty to wake it
        // already.
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
}

// Each round sends what is due, works out how long to wait and whether reading is allowed, waits
// in poll, then reads at most one chunk. The lock is held except during poll and the sleep after a
// hang-up, so the stop flag, the time and the stall are checked again after poll.
void SimPrinter::run()
{
    using namespace std::chrono;
    std::unique_lock lock(m_mutex);
    char buffer[kReadChunkBytes];
    while (!m_stop) {
        auto now = Clock::now();
        flushDue(now);
        writeOut();

        int timeoutMs = kIdlePollMs;
        if (!m_replies.empty()) {
            // Rounded up: rounding down would make the wait 0 ms in the last millisecond and spin
            // until the answer is due.
            const auto wait = ceil<milliseconds>(m_replies.front().due - now).count();
            timeoutMs = std::clamp<int>(static_cast<int>(wait), 0, timeoutMs);
        }

        // With a read rate, the bytes allowed so far are those a line at that rate would have
        // delivered since the burst began; the wait is for the next slice of them.
        std::size_t allowance = sizeof buffer;
        bool wantRead = true;
        if (now < m_stallUntil) {
            // Stalled: the line is held; pacing starts afresh once it is let go.
            wantRead = false;
            m_burstActive = false;
            const auto wait = ceil<milliseconds>(m_stallUntil - now).count();
            timeoutMs = std::clamp<int>(static_cast<int>(wait), 1, timeoutMs);
        } else if (m_readRate > 0 && m_burstActive) {
            // At 11520 bytes/s a slice is 115 bytes. After 0.05 s 576 bytes are allowed; with 500
            // read, 76 are left, too few, and 615 bytes are due at about 0.0534 s, so the wait is
            // 4 ms.
            const double elapsed = duration<double>(now - m_burstStart).count();
            const auto allowedTotal = static_cast<std::size_t>(m_readRate * elapsed);
            allowance = allowedTotal > m_burstBytes ? allowedTotal - m_burstBytes : 0;
            allowance = std::min(allowance, sizeof buffer);
            // At least 1, as rates below 100 bytes/s give 0 here; at most the buffer, as the
            // allowance cannot exceed it and a larger slice would never be reached.
            const std::size_t slice = std::clamp<std::size_t>(
                static_cast<std::size_t>(m_readRate) * kPacingSliceMs / 1000, 1, sizeof buffer);
            if (allowance < slice) {
                wantRead = false;
                const double due = static_cast<double>(m_burstBytes + slice) / m_readRate;
                const int waitMs = static_cast<int>(std::ceil((due - elapsed) * 1000.0));
                timeoutMs = std::clamp(waitMs, 1, timeoutMs);
            }
        }

        // The line is asked only for what will be used: waiting input that may not be read yet, or
        // a writable line with nothing to write, would make poll return at once.
        pollfd fds[2] = {{m_master, 0, 0}, {m_wakeRead, POLLIN, 0}};
        if (wantRead)
            fds[0].events |= POLLIN;
        if (!m_out.empty())
            fds[0].events |= POLLOUT;
        lock.unlock();
        const int ready = ::poll(fds, 2, timeoutMs);
        lock.lock();
        if (m_stop)
            break;
        if (ready <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            // Emptied completely, since a byte left behind would end the next poll at once;
            // several wakes count as one.
            char drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // A stall asked for while the thread waited holds from that moment on.
        now = Clock::now();
        if (now < m_stallUntil)
            wantRead = false;
        if (wantRead && (fds[0].revents & POLLIN)) {
            if (m_readRate > 0 && !m_burstActive) {
                // The first byte of a burst needs its own time on the line.
                m_burstActive = true;
                m_burstStart = now;
                m_burstBytes = 0;
                continue;
            }
            if (m_readRate > 0) {
                const double elapsed = duration<double>(now - m_burstStart).count();
                const auto allowedTotal = static_cast<std::size_t>(m_readRate * elapsed);
                allowance = allowedTotal > m_burstBytes ? allowedTotal - m_burstBytes : 0;
                allowance = std::clamp<std::size_t>(allowance, 1, sizeof buffer);
            }
            const ssize_t n = ::read(m_master, buffer, allowance);
            if (n > 0) {
                m_burstBytes += static_cast<std::size_t>(n);
                // Less than was allowed means the line is empty. Ending the burst keeps quiet time
                // from piling up allowance, with which a later block would be read at once.
                if (static_cast<std::size_t>(n) < allowance)
                    m_burstActive = false; // caught up with the writer
                takeBytes(buffer, static_cast<std::size_t>(n));
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Only while no slave is open, which we prevent; do not spin if it happens.
            lock.unlock();
            std::this_thread::sleep_for(milliseconds(kPacingSliceMs));
            lock.lock();
        }
    }
}

// Expects the lock held. The whole chunk is judged by the settings at the moment of reading: it is
// either all heard or all noise.
void SimPrinter::takeBytes(const char* data, std::size_t size)
{
    m_rawBytes += size;
    const int speed = lineSpeed(m_slave);
    if (speed != m_lastSpeed) {
        m_lastSpeed = speed;
        log("line speed " + std::to_string(speed) + " bps" +
            (speed == m_baudRate ? "" : " (printer at " + std::to_string(m_baudRate) + ")"));
    }
    if (m_stopBits != 0 && lineStopBits(m_slave) != m_lastStopBits) {
        m_lastStopBits = lineStopBits(m_slave);
        const std::string printerAt = " (printer at " + std::to_string(m_stopBits) + ")";
        log("stop bits " + std::to_string(m_lastStopBits) +
            (m_lastStopBits == m_stopBits ? "" : printerAt));
    }
    if (!lineMatches()) {
        // At a foreign speed (or framing) the printer hears only noise, and any half-read
        // command is lost.
        m_parser.reset();
        // m_rawBytes already includes this chunk, hence the subtraction. A chunk that touches the
        // last stretch lengthens it: noise at 100-109 followed by 110-119 is one stretch of 20.
        const std::size_t rawStart = m_rawBytes - size;
        if (!m_noise.empty() && m_noise.back().rawStart + m_noise.back().length == rawStart)
            m_noise.back().length += size;
        else
            m_noise.push_back({rawStart, static_cast<std::size_t>(m_received.size()), size});
        log("noise " + std::to_string(size) + " bytes");
        // Noise counts for waitForRawBytes(), so its waiters are woken here too.
        m_changed.notify_all();
        return;
    }
    const std::string_view bytes(data, size);
    m_received.append(data, static_cast<qsizetype>(size));
    log("rx " + escapeBytes(bytes));
    for (const FglEvent& event : m_parser.feed(bytes))
        handle(event);
    m_changed.notify_all();
}

void SimPrinter::handle(const FglEvent& event)
{
    switch (event.kind) {
    case FglEvent::Kind::Command:
        m_commands.append(
            QString::fromLatin1(event.text.data(), static_cast<qsizetype>(event.text.size())));
        handleCommand(event.text);
        break;
    case FglEvent::Kind::FormFeed:
        // Runs the print command without an entry in commands().
        handleCommand("p");
        break;
    case FglEvent::Kind::Font:
    case FglEvent::Kind::Logo:
        store(event);
        break;
    case FglEvent::Kind::BadDownload:
        log("bad download header <" + event.text + ">");
        reply(std::string(1, kNakByte));
        break;
    case FglEvent::Kind::BadCommand:
        log("ignored " + escapeBytes(event.data));
        break;
    case FglEvent::Kind::Text:
        break;
    }
}

// Names match exactly, upper and lower case included; a command not listed here is accepted
// without an answer.
void SimPrinter::handleCommand(const std::string& command)
{
    if (command == "S1") {
        reply(std::string(1, kReadyByte));
    } else if (command == "S2") {
        reply(std::string(kStatusFiller) + toStd(m_model) + toStd(m_revision) + kCarriageReturn);
    } else if (command == "SN") {
        reply(std::string(kSerialPrefix) + toStd(m_serial) + kCarriageReturn);
    } else if (command == "S7") {
        // Eight digits and the ending zero, which is not sent. The default memory gives
        // "00100000".
        char digits[kFreeMemoryDigits + 1];
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(m_freeMemory));
        reply(digits);
    } else if (command == "DF1" || command == "DF10" || command == "DF5") {
        quint64 freed = 0;
        // DF1 passes both tests and deletes fonts and logos, DF10 only fonts, DF5 only logos.
        // Sizes are added up before the maps are cleared.
        if (command != "DF5") {
            for (const QByteArray& file : std::as_const(m_fonts))
                freed += static_cast<quint64>(file.size());
            m_fonts.clear();
        }
        if (command != "DF10") {
            for (const QByteArray& file : std::as_const(m_logos))
                freed += static_cast<quint64>(file.size());
            m_logos.clear();
        }
        // Added in 64 bits and capped, because setFreeMemory() may have raised the figure since
        // the files were stored.
        m_freeMemory = static_cast<quint32>(std::min<quint64>(m_freeMemory + freed, UINT32_MAX));
        log("deleted " + std::to_string(freed) + " bytes");
    } else if (command == "p" || command == "q") {
        // "RE3" and then "p" print 1 + 3 = 4 tickets; the count is then spent and the next "p"
        // prints one.
        m_tickets += 1 + m_repeat;
        log("printed " + std::to_string(1 + m_repeat) + " ticket(s)");
        m_repeat = 0;
    } else if (command.size() > 2 && command.size() <= 2 + kMaxRepeatDigits &&
               command.compare(0, 2, "RE") == 0 &&
               std::all_of(command.begin() + 2, command.end(),
                           [](char c) { return c >= '0' && c <= '9'; })) {
        // At most nine digits get here, so the largest value, 999999999, fits an int and stoi does
        // not throw.
        m_repeat = std::stoi(command.substr(2));
    }
}

void SimPrinter::store(const FglEvent& event)
{
    const bool font = event.kind == FglEvent::Kind::Font;
    // Nothing is stored in part: a file cut at the parser's limit or larger than the free memory
    // is refused whole. The test also keeps the subtraction below from wrapping.
    if (event.truncated || event.length > m_freeMemory) {
        log(std::string(font ? "font" : "logo") + " of " + std::to_string(event.length) +
            " bytes refused, free " + std::to_string(m_freeMemory));
        reply(std::string(1, kNakByte));
        return;
    }
    auto& files = font ? m_fonts : m_logos;
    int& nextId = font ? m_nextFontId : m_nextLogoId;
    const QString id = QStringLiteral("%1%2").arg(font ? "font" : "logo").arg(nextId++);
    files.insert(id, QByteArray(event.data.data(), static_cast<qsizetype>(event.data.size())));
    m_freeMemory -= static_cast<quint32>(event.length);
    log("stored " + id.toStdString() + " (" + std::to_string(event.length) + " bytes)");
}

void SimPrinter::reply(std::string bytes)
{
    // The answer is dropped, not kept for later.
    if (m_silent) {
        log("silent, no answer");
        return;
    }
    if (m_garbage) {
        // Same length as the real answer, and a final carriage return kept, so that the program
        // receives a complete answer that makes no sense; 13 and 17 are never drawn elsewhere.
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i + 1 == bytes.size() && bytes[i] == kCarriageReturn)
                break;
            int value;
            do {
                value = byte(m_random);
            } while (value == kCarriageReturn || value == kReadyByte);
            bytes[i] = static_cast<char>(value);
        }
    }
    // With no delay the two calls below send it at once; otherwise run() sends it when due.
    m_replies.push_back(
        {Clock::now() + std::chrono::milliseconds(m_replyDelayMs), std::move(bytes)});
    flushDue(Clock::now());
    writeOut();
}

void SimPrinter::flushDue(Clock::time_point now)
{
    // Stops at the first answer not yet due, so order holds even if the delay was lowered: a 0 ms
    // answer waits behind a 1000 ms one.
    while (!m_replies.empty() && m_replies.front().due <= now) {
        m_out += m_replies.front().bytes;
        m_replies.pop_front();
    }
}

void SimPrinter::writeOut()
{
    if (m_master < 0 || m_out.empty())
        return;
    // Sent at the printer's speed and read at another, the bytes arrive as noise, as they do
    // the other way round; noise never holds a carriage return or the ready byte.
    std::string bytes = m_out;
    const bool noise = !lineMatches();
    // Only the copy is spoiled: bytes not written now stay in m_out as they were and are judged
    // again by the line's settings next time.
    if (noise) {
        std::uniform_int_distribution<int> byte(0, 255);
        for (char& c : bytes) {
            int value;
            do {
                value = byte(m_random);
            } while (value == kCarriageReturn || value == kReadyByte);
            c = static_cast<char>(value);
        }
    }
    const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
    if (n > 0) {
        log(std::string(noise ? "tx noise " : "tx ") +
            escapeBytes(std::string_view(bytes).substr(0, static_cast<std::size_t>(n))));
        // A non-blocking write may take part of the bytes; the rest stays and run() asks poll for
        // room.
        m_out.erase(0, static_cast<std::size_t>(n));
    }
}

// Expects the lock held, because setLogger() may replace the function from another thread.
void SimPrinter::log(const std::string& line)
{
    if (m_logger)
        m_logger(line);
}

} // namespace vorel::sim
