/*
 * Exercises SimPrinter from the far side of its serial line, using plain system calls as a real
 * program would. In nearly every test a fresh printer is made, a Line opens its device path, bytes
 * go out, and the answer is compared together with what the printer says it heard, stored or
 * printed. Line blocks in poll() without running an event loop, so the printer has to answer
 * without help from the test's thread. Where a command has no answer of its own, a following <S1>
 * serves as a marker: its 0x11 shows that everything before it has been handled.
 */
#include "sim/simconstants.h"
#include "sim/simprinter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using vorel::sim::SimPrinter;

namespace {

// Drops only the literal's closing null. Zero bytes inside are kept, where a QByteArray made from
// a plain char pointer would end at the first one.
template <std::size_t N> QByteArray raw(const char (&literal)[N])
{
    return QByteArray(literal, N - 1);
}

// The program's end of the line: the device opened and set up with plain termios.
class Line {
public:
    explicit Line(const QString& path, speed_t speed = B115200)
    {
        // O_NOCTTY keeps the device from becoming the test's controlling terminal. O_NONBLOCK
        // makes read and write return EAGAIN instead of hanging, so the poll() calls below decide
        // how long to wait.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0)
            setSpeed(speed);
    }
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    void setStopBits(int bits)
    {
        // The present settings are read first so that only the stop bits change and the speed
        // stays. Any value but 2 means one stop bit.
        termios tio{};
        tcgetattr(m_fd, &tio);
        if (bits == 2)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~tcflag_t(CSTOPB);
        tcsetattr(m_fd, TCSANOW, &tio);
    }

    void setSpeed(speed_t speed)
    {
        termios tio{};
        tcgetattr(m_fd, &tio);
        // Raw mode turns off echo, line editing and the translation of carriage returns. Without
        // it the '\r' that ends an answer could arrive as '\n'. The stop bits are left as they
        // were.
        cfmakeraw(&tio);
        cfsetspeed(&tio, speed);
        // TCSANOW acts at once and does not throw away bytes still waiting on the line; tests that
        // change the speed under waiting bytes need that.
        tcsetattr(m_fd, TCSANOW, &tio);
    }

    bool write(const QByteArray& data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            // The line may take only part of the data, so each round goes on from the first byte
            // not yet taken.
            const ssize_t n = ::write(m_fd, data.constData() + done, data.size() - done);
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                // EAGAIN means the line's buffer is full: wait up to 100 ms for room, then try
                // again.
                pollfd pfd{m_fd, POLLOUT, 0};
                ::poll(&pfd, 1, 100);
            } else {
                return false;
            }
        }
        return true;
    }

    // Reads until `count` bytes have come or `timeoutMs` has passed.
    QByteArray read(qsizetype count, int timeoutMs)
    {
        // Returns what has come, which may be less than asked for, or more: each read takes up to
        // 256 bytes whatever the count. A surplus that comes along with the answer thus shows up
        // in the comparison.
        QByteArray data;
        QElapsedTimer timer;
        timer.start();
        while (data.size() < count && timer.elapsed() < timeoutMs) {
            // The wait is the time left, but at least 1 ms. Time may run out between the loop's
            // test and this call, and a negative timeout would make poll() wait without end.
            pollfd pfd{m_fd, POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(std::max<qint64>(1, timeoutMs - timer.elapsed())));
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                data.append(buffer, n);
            else if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
        }
        return data;
    }

    // Sends a command and collects the answer, as the program's exchange does.
    QByteArray ask(const QByteArray& command, qsizetype answerLength, int timeoutMs = 2000)
    {
        // A failed write gives an empty array, just as silence does.
        return write(command) ? read(answerLength, timeoutMs) : QByteArray();
    }

    // True once the far end has gone: reads fail or report the end of the line.
    bool hungUp()
    {
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, 1000) <= 0)
            return false;
        char byte;
        // poll() reports POLLHUP and POLLERR without being asked for them. If neither is set, a
        // read that brings no byte counts as gone too.
        return (pfd.revents & (POLLHUP | POLLERR)) || ::read(m_fd, &byte, 1) <= 0;
    }

private:
    int m_fd = -1;
};

// 23 characters: "STATUS " (7), twelve digits, "G10" and the carriage return. The firmware test
// reads the last two digits and the three characters after them as fields of their own.
constexpr QByteArrayView kS2Answer = "STATUS 000000000042G10\r";

QByteArray fontFrame(const QByteArray& file)
{
    // The decimal length stands just before the file and nothing closes the frame, so the first
    // byte after the file is a command again: "<S1>" as a font becomes "<PF><ttf4><S1>".
    return "<PF><ttf" + QByteArray::number(file.size()) + ">" + file;
}

QByteArray logoFrame(const QByteArray& file)
{
    // The closing escape is not counted in the length: a file of 3 bytes gives <G3>, the 3 bytes,
    // then the escape.
    return "\x1B<PF>\x1B<pcx><G" + QByteArray::number(file.size()) + ">" + file + "\x1B";
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake. uniqueLink() is no slot, so it is not run as a test.
class TestSimPrinter : public QObject {
    Q_OBJECT

private slots:
    void answersQueries_data();
    void answersQueries();
    void statusAnswerHoldsFirmwareWhereTheProgramReadsIt();
    void answersCommandsSplitAcrossWrites();
    void silentAtAnotherLineSpeed();
    void silentAtOtherStopBitsOnceTheyAreSet();
    void switchedOffAndOnDropsACutDownload();
    void reportsTheLineSpeedTheProgramSet();
    void storesDownloadsAndDeletesThem_data();
    void storesDownloadsAndDeletesThem();
    void logoBytesAreStoredUnchanged();
    void refusesDownloadsThatDoNotFit_data();
    void refusesDownloadsThatDoNotFit();
    void countsTickets_data();
    void countsTickets();
    void misbehavesOnRequest();
    void readRateIsPaced();
    void survivesTheProgramClosingTheLine();
    void tellsWhatItHeardOfEachStretchOfTheLine();
    void hangUpAndReappear();

private:
    QString uniqueLink();
    QTemporaryDir m_dir;
    int m_links = 0;
};

QString TestSimPrinter::uniqueLink()
{
    // The process id keeps parallel runs apart and the counter keeps calls within one run apart.
    // Only the path is made here, not the link.
    return m_dir.filePath(QStringLiteral("ttyVorelSim%1_%2").arg(getpid()).arg(++m_links));
}

void TestSimPrinter::answersQueries_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<qint64>("freeMemory"); // -1: as switched on
    QTest::addColumn<QByteArray>("answer");

    const QByteArray none;
    // The ll suffix gives the number the column's type, qint64; Qt Test checks each value against
    // its column.
    QTest::newRow("S1 ready") << QByteArray("<S1>") << none << -1ll << QByteArray("\x11");
    QTest::newRow("S2 status") << QByteArray("<S2>") << none << -1ll << kS2Answer.toByteArray();
    QTest::newRow("SN default") << QByteArray("<SN>") << none << -1ll
                                << QByteArray("SN# BX123456\r");
    QTest::newRow("SN set") << QByteArray("<SN>") << QByteArray("ZZ9") << -1ll
                            << QByteArray("SN# ZZ9\r");
    QTest::newRow("S7 default") << QByteArray("<S7>") << none << -1ll << QByteArray("00100000");
    QTest::newRow("S7 upper-case hex")
        << QByteArray("<S7>") << none << 0x001F4AB0ll << QByteArray("001F4AB0");
    // The column is 64 bits wide so that -1 can mark "not set" while the whole unsigned 32-bit
    // range remains usable.
    QTest::newRow("S7 all 32 bits")
        << QByteArray("<S7>") << none << 0xFFFFFFFFll << QByteArray("FFFFFFFF");
    QTest::newRow("S7 none free") << QByteArray("<S7>") << none << 0ll << QByteArray("00000000");
}

void TestSimPrinter::answersQueries()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, serial);
    QFETCH(qint64, freeMemory);
    QFETCH(QByteArray, answer);

    SimPrinter printer;
    QVERIFY2(printer.isOpen(), qPrintable(printer.errorString()));
    if (!serial.isEmpty())
        printer.setSerialNumber(serial);
    if (freeMemory >= 0)
        printer.setFreeMemory(static_cast<quint32>(freeMemory));
    Line line(printer.devicePath());
    QVERIFY(line.isOpen());
    QCOMPARE(line.ask(command, answer.size()), answer);
    QCOMPARE(line.read(1, 100), QByteArray()); // nothing after the answer
    QCOMPARE(printer.received(), command);
    // The list holds commands without their brackets: "<S1>" is noted as "S1".
    QCOMPARE(printer.commands(), QStringList{QString(command.mid(1, command.size() - 2))});
}

void TestSimPrinter::statusAnswerHoldsFirmwareWhereTheProgramReadsIt()
{
    SimPrinter printer;
    // Two characters and three, the widths of the fields they replace, so the answer keeps its 23
    // characters.
    printer.setFirmware("7X", "B05");
    printer.setSerialNumber("Q1");
    Line line(printer.devicePath());
    const QByteArray status = line.ask("<S2>", 23);
    QCOMPARE(status.size(), 23);
    QCOMPARE(status.mid(17, 2), QByteArray("7X"));  // characters 18-19
    QCOMPARE(status.mid(19, 3), QByteArray("B05")); // characters 20-22
    QVERIFY(status.endsWith('\r'));
    // The only earlier '\r' would cut the answer short for a reader that stops at the first one,
    // so the first must be the last character.
    QCOMPARE(status.indexOf('\r'), 22);
    QCOMPARE(line.ask("<SN>", 7).mid(4), QByteArray("Q1\r")); // from character 5 on
}

void TestSimPrinter::answersCommandsSplitAcrossWrites()
{
    SimPrinter printer;
    Line line(printer.devicePath());
    QVERIFY(line.write("<S"));
    QVERIFY(line.read(1, 200).isEmpty());
    // The rest of the first command and a whole second one arrive together: 1 byte for S1 and 8
    // for S7 make 9. The literal is split because "\x11" would otherwise take the zeros after it
    // as more hex digits.
    QCOMPARE(line.ask("1><S7>", 9), QByteArray("\x11"
                                               "00100000"));
}

void TestSimPrinter::silentAtAnotherLineSpeed()
{
    SimPrinter printer;
    Line line(printer.devicePath(), B9600);
    QCOMPARE(line.ask("<S1>", 1, 400), QByteArray());
    // At the wrong speed the four bytes are still read and counted, but not heard.
    QCOMPARE(printer.rawByteCount(), std::size_t(4));
    QVERIFY(printer.received().isEmpty());

    // A command cut by a speed change is lost, the next one at the right speed is answered.
    QVERIFY(line.write("<S"));
    // Wait until both bytes have been read, 4 + 2 = 6. Had the speed changed sooner, they would
    // have been heard at the new one.
    QTRY_COMPARE(printer.rawByteCount(), std::size_t(6));
    line.setSpeed(B115200);
    // The stray "1>" must bring no answer. Asking for 2 bytes keeps the read open for the full 500
    // ms, so a second answer would be seen.
    QCOMPARE(line.ask("1><S1>", 2, 500), QByteArray("\x11"));

    // Now the printer's side moves while the line stays at 115200, so they differ again until the
    // line follows.
    printer.setBaudRate(9600);
    QCOMPARE(line.ask("<S1>", 1, 400), QByteArray());
    line.setSpeed(B9600);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    QCOMPARE(printer.baudRate(), 9600);
}

void TestSimPrinter::silentAtOtherStopBitsOnceTheyAreSet()
{
    SimPrinter printer;
    Line line(printer.devicePath());
    line.setStopBits(2);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11")); // by default it hears either

    printer.setStopBits(2);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    line.setStopBits(1);
    QCOMPARE(line.ask("<S1>", 1, 400), QByteArray());
    // Two of the three commands sent since the start were heard; the one sent with one stop bit
    // was not.
    QCOMPARE(printer.received(), QByteArray("<S1><S1>"));
}

void TestSimPrinter::switchedOffAndOnDropsACutDownload()
{
    SimPrinter printer;
    Line line(printer.devicePath());
    // The frame promises 100 bytes and brings 10. The <S1> that follows makes 14, so the printer
    // is still waiting for 86.
    QVERIFY(line.write("<PF><ttf100>0123456789"));
    QCOMPARE(line.ask("<S1>", 1, 400), QByteArray()); // taken as the font's bytes
    printer.switchOffAndOn();
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    QVERIFY(printer.fonts().isEmpty());
}

void TestSimPrinter::reportsTheLineSpeedTheProgramSet()
{
    SimPrinter printer;
    Line line(printer.devicePath(), B57600);
    // No byte is sent first: the speed is known from the line's settings alone.
    QCOMPARE(printer.currentLineSpeed(), 57600);
    line.setSpeed(B1200);
    QCOMPARE(printer.currentLineSpeed(), 1200);
}

void TestSimPrinter::storesDownloadsAndDeletesThem_data()
{
    QTest::addColumn<QByteArray>("deleteCommand");
    QTest::addColumn<int>("fontsLeft");
    QTest::addColumn<int>("logosLeft");

    // Each row starts from the two fonts and one logo that the test stores.
    QTest::newRow("DF1 deletes all") << QByteArray("<DF1>") << 0 << 0;
    QTest::newRow("DF10 deletes fonts") << QByteArray("<DF10>") << 0 << 1;
    QTest::newRow("DF5 deletes logos") << QByteArray("<DF5>") << 2 << 0;
    QTest::newRow("lower case deletes nothing") << QByteArray("<df1>") << 2 << 1;
}

void TestSimPrinter::storesDownloadsAndDeletesThem()
{
    QFETCH(QByteArray, deleteCommand);
    QFETCH(int, fontsLeft);
    QFETCH(int, logosLeft);

    const quint32 start = 100000;
    QByteArray font1(3000, '\0');
    // Steps of 7 pass through all 256 byte values before repeating, so the font holds zeros,
    // escapes and brackets too.
    for (int i = 0; i < font1.size(); ++i)
        font1[i] = static_cast<char>(i * 7);
    const QByteArray font2 = "<S1>\x1B\r\n<DF1>";
    // The logo consists solely of the byte that also closes its frame, so only the length can tell
    // where it ends.
    const QByteArray logo(500, '\x1B');

    SimPrinter printer;
    printer.setFreeMemory(start);
    Line line(printer.devicePath());
    QVERIFY(line.write(fontFrame(font1) + fontFrame(font2) + logoFrame(logo)));
    // The frames' contents are data, not commands: nothing is answered or deleted.
    const quint32 used = font1.size() + font2.size() + logo.size();
    // 3000 + 12 + 500 = 3512 bytes are used, which leaves 96488, answered as "000178E8".
    QCOMPARE(line.ask("<S7>", 8),
             QByteArray::number(start - used, 16).toUpper().rightJustified(8, '0'));
    QCOMPARE(printer.fonts().values(), (QList<QByteArray>{font1, font2}));
    QCOMPARE(printer.logos().values(), QList<QByteArray>{logo});

    // The ready answer that follows shows that the delete has been acted on.
    QCOMPARE(line.ask(deleteCommand + "<S1>", 1), QByteArray("\x11"));
    QCOMPARE(printer.fonts().size(), fontsLeft);
    QCOMPARE(printer.logos().size(), logosLeft);
    // Deleting gives back exactly the deleted files' bytes: after DF10 only the logo's 500 remain,
    // so 99500 are free.
    const quint32 stillUsed =
        (fontsLeft ? font1.size() + font2.size() : 0) + (logosLeft ? logo.size() : 0);
    QCOMPARE(printer.freeMemory(), start - stillUsed);
}

void TestSimPrinter::logoBytesAreStoredUnchanged()
{
    SimPrinter printer;
    Line line(printer.devicePath());
    const quint32 before = printer.freeMemory();
    // A line feed, a zero and 0xFF are the bytes a text-minded line or a C string would change or
    // cut.
    QVERIFY(line.write(raw("\x1B<PF>\x1B<pcx><G3>\x0A\x00\xFF\x1B")));
    // The frame and its closing escape must bring no answer, so of the 2 bytes asked for only the
    // ready byte comes.
    QCOMPARE(line.ask("<S1>", 2, 500), QByteArray("\x11"));
    QCOMPARE(printer.logos(), (QMap<QString, QByteArray>{{"logo1", raw("\x0A\x00\xFF")}}));
    // Only the file's 3 bytes are charged, not the frame around them.
    QCOMPARE(printer.freeMemory(), before - 3);
    QVERIFY(printer.fonts().isEmpty());
}

void TestSimPrinter::refusesDownloadsThatDoNotFit_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<quint32>("freeMemory");
    QTest::addColumn<bool>("stored");

    const QByteArray file(1000, 'f');
    QTest::newRow("font exactly fits") << fontFrame(file) << 1000u << true;
    QTest::newRow("font one byte too big") << fontFrame(file) << 999u << false;
    QTest::newRow("logo one byte too big") << logoFrame(file) << 999u << false;
    QTest::newRow("nothing free") << fontFrame("x") << 0u << false;
    // "1x0" is no number, so the download is refused although memory is free.
    QTest::newRow("font length unreadable") << QByteArray("<PF><ttf1x0>") << 1000u << false;
}

void TestSimPrinter::refusesDownloadsThatDoNotFit()
{
    QFETCH(QByteArray, frame);
    QFETCH(quint32, freeMemory);
    QFETCH(bool, stored);

    SimPrinter printer;
    printer.setFreeMemory(freeMemory);
    Line line(printer.devicePath());
    // A refusal is answered with 0x15 and ends the wait early; a stored file is answered with
    // silence, which takes the whole 300 ms to establish.
    QCOMPARE(line.ask(frame, 1, stored ? 300 : 2000), stored ? QByteArray() : QByteArray("\x15"));
    QCOMPARE(printer.fonts().size() + printer.logos().size(), stored ? 1 : 0);
    // The one row that stores fills the memory to the last byte, hence 0.
    QCOMPARE(printer.freeMemory(), stored ? 0u : freeMemory);
    // The refused file's bytes were not taken for commands; the printer still listens.
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
}

void TestSimPrinter::countsTickets_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("tickets");

    QTest::newRow("one ticket") << QByteArray("<F3>Hello<p>") << 1;
    // The number counts the extra copies: <RE4> gives 1 + 4 = 5 tickets. In the next row the first
    // ticket prints 3 times and the second once, 4 in all.
    QTest::newRow("repeat prefix as the console sends it") << QByteArray("<RE4>\r\nHello<p>") << 5;
    QTest::newRow("repeat covers only the next ticket") << QByteArray("<RE2>a<p>b<p>") << 4;
    // The form feed prints one ticket and <q> another. The literal is split because 'b' would
    // count as a hex digit of "\x0C".
    QTest::newRow("form feed prints") << QByteArray("a\x0C"
                                                    "b<q>")
                                      << 2;
    QTest::newRow("no print command") << QByteArray("<RE3>text") << 0;
    QTest::newRow("negative repeat ignored") << QByteArray("<RE-1>a<p>") << 1;
    QTest::newRow("print inside a font is data") << fontFrame("<p><p>") + "<p>" << 1;
}

void TestSimPrinter::countsTickets()
{
    QFETCH(QByteArray, input);
    QFETCH(int, tickets);

    SimPrinter printer;
    Line line(printer.devicePath());
    QVERIFY(line.write(input + "<S1>"));
    // Input is handled in order, so once this answer is here the count is final.
    QCOMPARE(line.read(1, 2000), QByteArray("\x11"));
    QCOMPARE(printer.ticketsPrinted(), tickets);
}

void TestSimPrinter::misbehavesOnRequest()
{
    SimPrinter printer;
    Line line(printer.devicePath());

    printer.setSilent(true);
    QCOMPARE(line.ask("<S1>", 1, 300), QByteArray());
    // A silent printer still hears; it only holds back the answer.
    QCOMPARE(printer.received(), QByteArray("<S1>"));
    printer.setSilent(false);

    printer.setReplyDelayMs(300);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    // 20 ms of slack below the 300 ms set allow for coarse timers.
    QVERIFY2(timer.elapsed() >= 280, qPrintable(QString::number(timer.elapsed())));
    printer.setReplyDelayMs(0);

    printer.setGarbage(true);
    const QByteArray bogus = line.ask("<S2>", kS2Answer.size(), 500);
    QCOMPARE(bogus.size(), kS2Answer.size());
    QVERIFY(bogus != kS2Answer);
    // Garbage keeps the answer's length and its single closing '\r', so a program has to look at
    // the content to notice it.
    QCOMPARE(bogus.indexOf('\r'), kS2Answer.size() - 1);
    const QByteArray bogusReady = line.ask("<S1>", 1, 500);
    QCOMPARE(bogusReady.size(), 1);
    QVERIFY(bogusReady != "\x11");
    printer.setGarbage(false);

    // These bytes come unasked, with no command before them.
    printer.sendStatus(QByteArray("\x12\x10"));
    QCOMPARE(line.read(2, 1000), QByteArray("\x12\x10"));
    printer.sendStatus(std::string(1, '\x06'));
    QCOMPARE(line.read(1, 1000), QByteArray("\x06"));
}

void TestSimPrinter::readRateIsPaced()
{
    SimPrinter printer;
    printer.setReadRate(4000);
    Line line(printer.devicePath());
    const QByteArray data(2000, 'x');
    QElapsedTimer timer;
    timer.start();
    QVERIFY(line.write(data));
    QVERIFY(printer.waitForReceived(2000, 3000));
    const qint64 ms = timer.elapsed();
    // 2000 bytes at 4000 a second take 500 ms; the bounds leave room for timer steps and a busy
    // machine.
    QVERIFY2(ms >= 450 && ms <= 800, qPrintable(QString::number(ms)));

    // After the burst the printer answers at once again.
    printer.setReadRate(0);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
}

void TestSimPrinter::survivesTheProgramClosingTheLine()
{
    SimPrinter printer;
    {
        // The inner scope closes the first descriptor before the second is opened, as when a
        // program is restarted.
        Line first(printer.devicePath());
        QCOMPARE(first.ask("<S1>", 1), QByteArray("\x11"));
    }
    Line second(printer.devicePath());
    QCOMPARE(second.ask("<SN>", 13), QByteArray("SN# BX123456\r"));
}

// Bytes that wait on the line while the speed changes are heard at the speed set when the
// printer reads them: the printer numbers every byte it read and tells which were noise.
void TestSimPrinter::tellsWhatItHeardOfEachStretchOfTheLine()
{
    SimPrinter printer;
    Line line(printer.devicePath(), B115200);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));

    printer.stallFor(400);
    QVERIFY(line.write("ABCDEFGH"));
    // rawOnceRead() includes the bytes still waiting, 4 + 8 = 12, while rawByteCount() stays at
    // the 4 really read.
    QTRY_COMPARE(printer.rawOnceRead(), std::size_t(12));
    QCOMPARE(printer.rawByteCount(), std::size_t(4));
    QVERIFY(printer.backlogMs() > 100);
    line.setSpeed(B9600); // as a program's close puts an old speed back
    // All 12 must be read before the speed is put back, or the waiting eight would be heard as
    // text instead of noise.
    QVERIFY(printer.waitForRawBytes(12, 3000));
    QCOMPARE(printer.backlogMs(), 0);
    line.setSpeed(B115200);
    QCOMPARE(line.ask("<SN>", 13), QByteArray("SN# BX123456\r"));
    QCOMPARE(printer.received(), QByteArray("<S1><SN>"));

    struct Case {
        std::size_t from, to;
        QByteArray heard;
        std::size_t noise;
        bool heardAfterNoise;
    };
    // Bytes 0 to 3 are "<S1>", 4 to 11 noise, 12 to 15 "<SN>"; a range leaves out its end. So
    // 2..14 hears "1>" and "<S" around 8 noise bytes, while 3..5 hears ">" and then 1 noise byte
    // with nothing heard after it. An end past the last byte, as in 12..99, is allowed.
    const Case cases[] = {
        {0, 4, "<S1>", 0, false},   {4, 12, "", 8, false},    {0, 16, "<S1><SN>", 8, true},
        {2, 14, "1><S", 8, true},   {6, 16, "<SN>", 6, true}, {5, 7, "", 2, false},
        {12, 99, "<SN>", 0, false}, {16, 20, "", 0, false},   {3, 5, ">", 1, false},
    };
    for (const Case& c : cases) {
        const SimPrinter::Hearing h = printer.hearing(c.from, c.to);
        // Names the range in a failure message, since all cases share the same checks.
        const QByteArray where =
            QByteArray::number(qulonglong(c.from)) + ".." + QByteArray::number(qulonglong(c.to));
        QVERIFY2(h.heard == c.heard, where + ": heard " + h.heard);
        QVERIFY2(h.noise == c.noise, where + ": noise " + QByteArray::number(qulonglong(h.noise)));
        QVERIFY2(h.heardAfterNoise == c.heardAfterNoise, where.constData());
    }

    // After clearReceived() only what is read from then on is told.
    printer.clearReceived();
    QCOMPARE(printer.hearing(0, 16).heard, QByteArray());
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    QCOMPARE(printer.hearing(0, 20).heard, QByteArray("<S1>"));
}

void TestSimPrinter::hangUpAndReappear()
{
    const QString link = uniqueLink();
    SimPrinter printer(link);
    QVERIFY2(printer.isOpen(), qPrintable(printer.errorString()));
    const QString device = printer.devicePath();
    QCOMPARE(QFileInfo(link).symLinkTarget(), device);

    Line line(link);
    QCOMPARE(line.ask("<S1>", 1), QByteArray("\x11"));
    printer.hangUp();
    QVERIFY(line.hungUp());
    QVERIFY(!QFileInfo::exists(link));
    // exists() follows a link and is false for a dangling one too; this check shows that the link
    // itself is gone.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(device));
    QVERIFY(printer.devicePath().isEmpty());

    printer.reappear();
    // The path is asked for anew, as the device may come back under another name; the link is what
    // stays the same.
    QVERIFY(QFileInfo::exists(printer.devicePath()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), printer.devicePath());
    // The old descriptor belongs to the device that hung up, so the line is opened again.
    Line again(link);
    QCOMPARE(again.ask("<S1>", 1), QByteArray("\x11"));
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestSimPrinter)
#include "tst_sim_simprinter.moc"
