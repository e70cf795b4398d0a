// A printer that reports without pause: status bytes at a steady pace, on one connected window
// and on sixteen at once. The link stays up however fast the bytes come, and every byte the
// printer sent is in the log. Each stream runs a few seconds here; VOREL_STREAM_SECONDS sets
// its length (the long form, 30 s a stream: VOREL_STREAM_SECONDS=30).
#include "support/windowfixture.h"

#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr char kReady = '\x11';
const QString kReadyLine = QStringLiteral("<< BOCA READY (17)");

int streamSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VOREL_STREAM_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 3;
}

// The ready bytes that the printer's report lines carry: one decoded byte, or the raw bytes of
// a longer report (with those a bounded line leaves out).
qint64 readyBytesIn(const QStringList& lines)
{
    static const QRegularExpression more(QStringLiteral("… and (\\d+) more bytes$"));
    qint64 bytes = 0;
    for (const QString& line : lines) {
        if (line == kReadyLine) {
            ++bytes;
            continue;
        }
        bytes += line.count(QLatin1Char(kReady));
        const QRegularExpressionMatch m = more.match(line);
        if (m.hasMatch())
            bytes += m.captured(1).toLongLong();
    }
    return bytes;
}

// Sends the ready byte to every printer, one every `everyMs`, from a thread of its own (as the
// printer does, whatever the window is doing) until stopped; counts what it sent.
class Stream {
public:
    Stream(std::vector<sim::SimPrinter*> printers, int everyMs)
        : m_printers(std::move(printers)), m_thread([this, everyMs] {
              auto next = std::chrono::steady_clock::now();
              while (m_on) {
                  next += std::chrono::milliseconds(everyMs);
                  std::this_thread::sleep_until(next);
                  for (sim::SimPrinter* p : m_printers)
                      p->sendStatus(QByteArray(1, kReady));
                  ++m_sent;
              }
          })
    {
    }
    ~Stream() { stop(); }
    // Bytes sent to each printer.
    qint64 stop()
    {
        m_on = false;
        if (m_thread.joinable())
            m_thread.join();
        return m_sent;
    }

private:
    std::vector<sim::SimPrinter*> m_printers;
    std::atomic<bool> m_on{true};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

} // namespace

class ReportStreamsTest : public QObject {
    Q_OBJECT
private slots:
    void linkStaysAndEveryByteIsLogged_data()
    {
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("everyMs");
        for (const int windows : {1, 16})
            for (const int everyMs : {2, 5, 10, 50})
                QTest::addRow("%d port(s), a byte every %d ms", windows, everyMs)
                    << windows << everyMs;
    }
    void linkStaysAndEveryByteIsLogged()
    {
        QFETCH(int, windows);
        QFETCH(int, everyMs);
        std::vector<std::unique_ptr<WindowFixture>> fixtures;
        std::vector<sim::SimPrinter*> printers;
        std::vector<int> before;
        for (int i = 0; i < windows; ++i) {
            fixtures.push_back(std::make_unique<WindowFixture>(1));
            WindowFixture& f = *fixtures.back();
            f.startUp();
            QVERIFY(f.connectTo(1));
            printers.push_back(&f.printer());
            before.push_back(f.messageCount());
        }

        Stream stream(printers, everyMs);
        QTest::qWait(streamSeconds() * 1000);
        const qint64 sent = stream.stop();
        // The last report window ends about 600 ms after the last byte.
        for (int i = 0; i < windows; ++i) {
            WindowFixture& f = *fixtures[std::size_t(i)];
            const bool all = WindowFixture::waitFor(
                [&] { return readyBytesIn(f.messagesFrom(before[std::size_t(i)])) >= sent; }, 3000);
            const QStringList lines = f.messagesFrom(before[std::size_t(i)]);
            QVERIFY2(all,
                     qPrintable(QStringLiteral("COM1 of window %1 %2: %3 of %4 bytes logged; %5")
                                    .arg(i + 1)
                                    .arg(f.s().port.isOpen() ? "open" : "closed")
                                    .arg(readyBytesIn(lines))
                                    .arg(sent)
                                    .arg(lines.filter(QRegularExpression("^[!>]")).join('|'))));
        }
        QTest::qWait(700); // nothing more comes, nothing twice
        for (int i = 0; i < windows; ++i) {
            WindowFixture& f = *fixtures[std::size_t(i)];
            const QStringList lines = f.messagesFrom(before[std::size_t(i)]);
            QVERIFY2(f.s().port.isOpen(), qPrintable(lines.filter("!!").join('|')));
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QStringLiteral("Connected"));
            static const QRegularExpression bound(QStringLiteral("… and \\d+ more bytes$"));
            for (QString line : lines) {
                line.remove(bound);
                QVERIFY2(line == kReadyLine || line.count(QLatin1Char(kReady)) == line.size(),
                         qPrintable(line.left(80)));
            }
            QCOMPARE(readyBytesIn(lines), sent);
        }
    }

    // The port's own watch of the device finds the bytes it was told of already taken (a read
    // of the program took them first, as a report's read does): the link stays, and what the
    // printer sends afterwards is still heard. Tried a number of times, since the order in
    // which the window's loop runs the two is its own.
    void readThatFindsNothingKeepsTheLink()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        QTest::qWait(100);
        for (int round = 0; round < 30; ++round) {
            f.printer().sendStatus(QByteArray(1, kReady));
            // The byte waits in the system, the device readable, while the loop stands still;
            // then a handler of the loop takes it before the device's watch runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QByteArray taken;
            QTimer::singleShot(0, [&] { taken = f.s().port.input(); });
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY2(f.s().port.isOpen(), qPrintable(QString::number(round)));
            if (taken.isEmpty())
                continue; // the watch ran first: a report is under way
            const int before = f.messageCount();
            f.printer().sendStatus(QByteArray(1, '\x12'));
            QVERIFY2(
                WindowFixture::waitFor([&] { return f.messageCount() > before; }, 2000),
                qPrintable(QStringLiteral("round %1: the next byte was not heard").arg(round)));
            QCOMPARE(f.messagesFrom(before).first(), QStringLiteral("<< BOCA POWERED ON (18)"));
            QVERIFY(WindowFixture::waitFor([&] { return !f.s().statusReports.collecting(); }));
        }
        QVERIFY(f.s().port.isOpen());
    }
};

QTEST_MAIN(ReportStreamsTest)
#include "tst_reportstreams.moc"
