// How much of a search over many ports runs in one turn of the event loop. Closing a port lets
// go of its lock files and flock, a few milliseconds each (tens on a busy disk), and a log line
// costs a tenth of one: a search that closes all its ports, or writes the hundred-odd lines
// that the one-by-one search has not written yet when it decides, in one turn holds the window
// for tens of milliseconds. Counted here between two ticks of a zero timer.

#include "support/windowfixture.h"

#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr int kPorts = 16;
constexpr int kTimeoutMs = 100;
// From a little before the eighth timeout of the ports started first to well after that of
// the ports started last.
constexpr int kLastTimeoutsDue = 8 * kTimeoutMs - 40;
constexpr int kBusyMs = 150;

// Counts what happens between two turns of the event loop.
struct PerTurn : WireTap {
    int closes = 0;
    int mostCloses = 0;
    qsizetype lines = 0;
    qsizetype mostLines = 0;
    void sent(QByteArrayView, int, int) override {}
    void received(QByteArrayView, int, int) override {}
    void closed(int) override { ++closes; }
    void turn(qsizetype lineCount)
    {
        mostCloses = std::max(mostCloses, closes);
        closes = 0;
        mostLines = std::max(mostLines, lineCount - lines);
        lines = lineCount;
    }
};

} // namespace

class SearchTurnsTest : public QObject {
    Q_OBJECT
private slots:
    void spreadOverTurns_data()
    {
        QTest::addColumn<int>("answeringRate"); // 0: every port silent
        QTest::addColumn<int>("stopAtMs");      // 0: not stopped
        // The window busy elsewhere while every silent port's last timeout falls due, so that
        // they are all due in one turn (0: not held).
        QTest::addColumn<int>("busyAtMs");
        QTest::addColumn<QStringList>("end"); // the last messages
        QTest::addColumn<int>("timeoutLines");
        // The last port answers at the last rate: the search decides with the lines of fifteen
        // ports still to come.
        QTest::newRow("found on the last port")
            << 1200 << 0 << kLastTimeoutsDue
            << QStringList{"> BOCA found!", "> Connected on COM16", "> Gathering BOCA settings..."}
            << (kPorts - 1) * 8 + 7;
        QTest::newRow("none found")
            << 0 << 0 << kLastTimeoutsDue
            << QStringList{"!! Timeout on COM16 @1200bps", "> No Boca has been found!"}
            << kPorts * 8;
        // Every port is open when the Stop comes; the one-by-one search is on COM1's second
        // rate.
        QTest::newRow("stopped") << 0 << kTimeoutMs * 3 / 2 << 0
                                 << QStringList{"!! Timeout on COM1 @115200bps",
                                                "> Autodetection stopped"}
                                 << 1;
    }
    void spreadOverTurns()
    {
        QFETCH(int, answeringRate);
        QFETCH(int, stopAtMs);
        QFETCH(int, busyAtMs);
        QFETCH(QStringList, end);
        QFETCH(int, timeoutLines);

        WindowFixture f(kPorts);
        for (int i = 0; i < kPorts; ++i)
            f.printer(i).setSilent(true);
        if (answeringRate != 0) {
            f.printer(kPorts - 1).setSilent(false);
            f.printer(kPorts - 1).setBaudRate(answeringRate);
        }
        f.startUp();
        f.setTimeout(kTimeoutMs);
        const int before = f.messageCount();

        PerTurn counts;
        WireTap* const recorder = f.s().port.wireTap();
        f.s().port.setWireTap(&counts);
        const LogStore& store = f.s().log.store();
        counts.lines = store.lineCount();
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] { counts.turn(store.lineCount()); });
        turn.start(0);
        if (stopAtMs > 0)
            QTimer::singleShot(stopAtMs, [&] { f.win().press(Control::StopSearch); });
        if (busyAtMs > 0)
            QTimer::singleShot(busyAtMs, [] { QThread::msleep(kBusyMs); });
        f.win().press(Control::AutoDetect);
        turn.stop();
        counts.turn(store.lineCount());
        f.s().port.setWireTap(recorder);

        const QStringList log = f.messagesFrom(before);
        QCOMPARE(log.mid(log.size() - end.size()), end);
        QCOMPARE(log.filter(QStringLiteral("!! Timeout on COM")).size(), timeoutLines);
        // Eight lines a turn, the outcome's lines (up to three) with the last of them; the Stop's
        // turn writes what the one-by-one search had by then and its own line.
        QVERIFY2(counts.mostLines <= 8 + 3, qPrintable(QString::number(counts.mostLines)));
        QCOMPARE(counts.mostCloses, 1);
        // Every probed port has been let go by the time the search has ended.
        for (int i = 0; i < kPorts; ++i) {
            if (answeringRate != 0 && i == kPorts - 1)
                continue; // the window's link
            QSerialPort free(f.printer(i).linkPath());
            QVERIFY2(free.open(QIODevice::ReadWrite), qPrintable(free.errorString()));
        }
        QCOMPARE(f.s().port.isOpen(), answeringRate != 0);
    }

    // The window closing while the lines still due are being written ends the search there:
    // no more lines, no connection, every port let go.
    void windowClosingWhileTheLinesAreWritten()
    {
        WindowFixture f(kPorts);
        for (int i = 0; i < kPorts - 1; ++i)
            f.printer(i).setSilent(true);
        f.printer(kPorts - 1).setBaudRate(1200);
        f.startUp();
        f.setTimeout(kTimeoutMs);
        const int before = f.messageCount();
        // COM3's lines come only once the search has decided (the one-by-one search is on
        // COM1 then).
        const QString third = QStringLiteral("!! Timeout on COM3 @115200bps");
        bool closed = false;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (!closed && f.s().log.text().contains(third)) {
                closed = true;
                f.window->close();
            }
        });
        turn.start(0);
        f.win().press(Control::AutoDetect);
        turn.stop();

        QVERIFY(closed);
        const QStringList log = f.messagesFrom(before);
        QVERIFY2(log.last().startsWith(QLatin1String("!! Timeout on COM")), qPrintable(log.last()));
        QVERIFY(!log.contains(QStringLiteral("!! Timeout on COM16 @2400bps")));
        QVERIFY(!log.contains(QStringLiteral("> BOCA found!")));
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.platform.hourglassDepth, 0);
        for (int i = 0; i < kPorts; ++i) {
            QSerialPort free(f.printer(i).linkPath());
            QVERIFY2(free.open(QIODevice::ReadWrite), qPrintable(free.errorString()));
        }
    }
};

QTEST_MAIN(SearchTurnsTest)
#include "tst_searchturns.moc"
