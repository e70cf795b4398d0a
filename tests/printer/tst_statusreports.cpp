#include "link/wiretap.h"
#include "support/windowfixture.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

// What the port handed to the system.
class SentBytes : public WireTap {
public:
    void sent(QByteArrayView bytes, int, int) override { this->bytes += bytes.toByteArray(); }
    void received(QByteArrayView, int, int) override {}
    void closed(int) override {}
    QByteArray bytes;
};

} // namespace

// What the printer sends by itself reaches the log as one decoded line per ~600 ms window,
// and only while no exchange runs.
class StatusReportsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f; // one connected window, idle between the cases

    // The messages that arrive within `ms` after the first `from` ones, once one arrived.
    QStringList reportAfter(int from, int ms = 3000)
    {
        WindowFixture::waitFor([&] { return f->messageCount() > from; }, ms);
        QTest::qWait(150); // no second line follows
        return f->messagesFrom(from);
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<WindowFixture>(1);
        f->startUp();
        QVERIFY(f->connectTo(1));
    }
    void cleanupTestCase() { f.reset(); }

    void logsOneReportPerWindow_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("later"); // sent 200 ms after the first bytes
        QTest::addColumn<QString>("line");
        QTest::newRow("ready") << QByteArray("\x11") << QByteArray() << "<< BOCA READY (17)";
        QTest::newRow("pair in one window")
            << QByteArray("\x12") << QByteArray("\x10") << "<< LOADING PAPER";
        QTest::newRow("three bytes raw")
            << QByteArray("\x11\x12\x10") << QByteArray() << QString("\x11\x12\x10");
        // However much comes in one window, the line shows 4096 bytes and counts the rest.
        QTest::newRow("a flood, bounded")
            << QByteArray(6000, '\x11') << QByteArray(4000, '\x10')
            << QString(4096, QChar(0x11)) + QStringLiteral("… and 5904 more bytes");
    }
    void logsOneReportPerWindow()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, later);
        QFETCH(QString, line);
        const int before = f->messageCount();
        f->printer().sendStatus(first);
        std::thread second;
        if (!later.isEmpty())
            second = std::thread([this, later] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                f->printer().sendStatus(later);
            });
        const QStringList lines = reportAfter(before);
        if (second.joinable())
            second.join();
        QCOMPARE(lines, QStringList{line});
    }

    // One line per ~600 ms window, even when nothing came, and no blocking sleep for it;
    // every other event code is ignored.
    void emptyWindowAndOtherCodes()
    {
        const int before = f->messageCount();
        f->platform.sleeps.clear();
        for (int code : {1, 3, 7, 1001, 1011, 0, -1})
            f->s().statusReports.onCommEvent(code);
        QVERIFY(!f->s().statusReports.collecting());

        QElapsedTimer clock;
        clock.start();
        f->s().statusReports.onCommEvent(2);
        QVERIFY(WindowFixture::waitFor([&] { return f->messageCount() > before; }));
        const qint64 took = clock.elapsed();
        QCOMPARE(f->messagesFrom(before), QStringList{QString()});
        QVERIFY2(took >= 595 && took < 900, qPrintable(QString::number(took)));
        QCOMPARE(f->platform.sleeps, QList<int>());
    }

    // While a report is collected the window turns (a timer runs, a key reaches the editor),
    // but no operator action starts: F5 and Send write nothing then. Disconnect gets through
    // and ends the collection, what the printer had sent still its report; behind actions
    // that wait it takes its turn, after they have gone out.
    void windowTurnsWhileAReportIsCollected_data()
    {
        QTest::addColumn<bool>("sendFirst");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Disconnect alone")
            << false << QByteArray()
            << QStringList({"> Disconnected from COM1", "<< BOCA READY (17)"});
        // A text the printer does not answer: nothing it sends makes another report.
        QTest::newRow("F5 and Send, then Disconnect")
            << true << QByteArray("<F3>x<F3>x")
            << QStringList({"<< BOCA READY (17)", "> Sent <F3>x", "> Sent <F3>x",
                            "> Disconnected from COM1"});
    }
    void windowTurnsWhileAReportIsCollected()
    {
        QFETCH(bool, sendFirst);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, lines);
        SentBytes sent; // outlives the window, whose port tells it of its closing
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        g.win().type(Control::Command, QStringLiteral("<F3>"));
        g.printer().clearReceived();
        g.s().port.setWireTap(&sent);
        const int before = g.messageCount();
        int linesWhenTyped = -1;
        QByteArray writtenWhenTyped = "-";
        QTimer::singleShot(250, [&] {
            QTest::keyClick(g.win().widget(Control::Command), Qt::Key_End);
            QTest::keyClick(g.win().widget(Control::Command), Qt::Key_X);
            if (sendFirst) {
                QTest::keyClick(g.win().widget(Control::Command), Qt::Key_F5);
                g.win().press(Control::Send);
            }
            linesWhenTyped = g.messageCount() - before;
        });
        QTimer::singleShot(400, [&] {
            writtenWhenTyped = sent.bytes;
            g.win().press(Control::Disconnect);
        });
        g.printer().sendStatus(QByteArray("\x11"));
        QVERIFY(WindowFixture::waitFor([&] { return g.messageCount() >= before + 2; }));
        QTest::qWait(300);
        QCOMPARE(linesWhenTyped, 0); // the report was still being collected
        QCOMPARE(writtenWhenTyped, QByteArray());
        QCOMPARE(g.win().text(Control::Command), QStringLiteral("<F3>x"));
        // Told by the port: the printer may not read what came right before the closing.
        QCOMPARE(sent.bytes, written);
        QCOMPARE(g.messagesFrom(before), lines);
        QVERIFY(!g.s().port.isOpen());
        QVERIFY(!g.s().statusReports.collecting());
    }

    // Bytes that arrive in the collection's last pause, after its last read, make the next
    // report: none is left unread in the port.
    void bytesAfterTheLastReadMakeTheNextReport()
    {
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        const int before = g.messageCount();
        g.printer().sendStatus(QByteArray("\x11"));
        // The reads come at 0, 100, ... 500 ms; the report is logged at 600 ms.
        QTimer::singleShot(560, [&] { g.printer().sendStatus(QByteArray("\x12")); });
        QVERIFY2(WindowFixture::waitFor([&] { return g.messageCount() >= before + 2; }),
                 qPrintable(g.messagesFrom(before).join('|')));
        QCOMPARE(g.messagesFrom(before),
                 QStringList({"<< BOCA READY (17)", "<< BOCA POWERED ON (18)"}));
    }

    // A report during an exchange is part of its reply and is not logged.
    void reportDuringExchangeIsTheReply()
    {
        f->printer().setSilent(true);
        QTimer::singleShot(100, [this] { f->printer().sendStatus(QByteArray("\x11")); });
        const int before = f->messageCount();
        const QByteArray reply =
            f->s().exchange.sendAndReceive(QByteArrayLiteral("<S1>"), 0, 1).bytes();
        f->printer().setSilent(false);
        QCOMPARE(reply, QByteArray("\x11"));
        QTest::qWait(300);
        QCOMPARE(f->messagesFrom(before), QStringList());
    }

    // From start-up until the first exchange has ended, the bytes stay in the port.
    void quietBeforeFirstExchange()
    {
        WindowFixture g(1);
        g.startUp();
        g.s().port.setCommPort(1);
        g.s().port.setSettings(
            {115200, SerialDevice::NoParity, SerialDevice::Data8, SerialDevice::OneStop});
        g.s().port.open();
        const int before = g.messageCount();
        g.printer().sendStatus(QByteArray("\x11"));
        QTest::qWait(300);
        QCOMPARE(g.messagesFrom(before), QStringList());
        QCOMPARE(g.s().port.input(), QByteArray("\x11"));
    }

    // The device vanishes while the handler reads: the triage ends the link.
    void lostDeviceEndsLink()
    {
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        g.printer().hangUp();
        const int before = g.messageCount();
        g.s().statusReports.onCommEvent(2);
        WindowFixture::waitFor([&] { return !g.s().port.isOpen(); });
        const QStringList lines = g.messagesFrom(before);
        QVERIFY2(lines.contains(QStringLiteral("!! Error reading from COM1")),
                 qPrintable(lines.join('|')));
        QVERIFY(!g.s().port.isOpen());
        QCOMPARE(g.win().caption(Control::ConnectionStatus),
                 QString::fromUtf8("Waiting for COM1…"));
    }
};

QTEST_MAIN(StatusReportsTest)
#include "tst_statusreports.moc"
