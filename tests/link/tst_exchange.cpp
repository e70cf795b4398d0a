// The command exchange against the simulated printer: its three modes, the pieces of a long
// text, the one timer period, errors that pass to the caller, and the text a timeout may be.
#include "link/exchange.h"
#include "link/linkconstants.h"
#include "link/wiretap.h"
#include "support/windowfixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace vorel;
using namespace vorel::test;

namespace {

// How these tests write a timeout beside the replies they expect (no printer sends it).
const QString kTimeout = QStringLiteral("(timed out)");

// Sends bytes from the printer a little after the exchange has started.
void sendLater(sim::SimPrinter& printer, int ms, const QByteArray& bytes)
{
    QTimer::singleShot(ms, [&printer, bytes] { printer.sendStatus(bytes); });
}

// The sizes of the writes the port hands to the system, in order.
struct WriteSizes : WireTap {
    QList<qsizetype> sizes;
    void sent(QByteArrayView bytes, int, int) override { sizes << bytes.size(); }
    void received(QByteArrayView, int, int) override {}
    void closed(int) override {}
};

// A window connected to COM1, its printer's record cleared, with a short timeout.
struct Connected {
    explicit Connected(int timeoutMs = 150)
    {
        f.startUp();
        connected = f.connectTo(1);
        f.setTimeout(timeoutMs);
        f.printer().clearReceived();
    }
    // The exchange of bytes, its texts written one character a byte.
    QString exchange(const QString& text, int terminator, int length)
    {
        const Reply reply = f.s().exchange.sendAndReceive(text.toLatin1(), terminator, length);
        return reply.timedOut() ? kTimeout : QString::fromLatin1(reply.bytes());
    }
    WindowFixture f{1};
    bool connected = false;
};

} // namespace

class ExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void modesCollectTheReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("terminator");
        QTest::addColumn<int>("length");
        QTest::addColumn<QList<QByteArray>>("arriving"); // sent 30 ms apart by the printer
        QTest::addColumn<QString>("reply");
        QTest::newRow("terminator: status query")
            << "<S2>" << 13 << 0 << QList<QByteArray>{} << "STATUS 000000000042G10\r";
        QTest::newRow("length: free memory")
            << "<S7>" << 0 << 8 << QList<QByteArray>{} << "00100000";
        QTest::newRow("terminator with more after it")
            << "" << 13 << 0 << QList<QByteArray>{"AB\rC"} << "AB\rC";
        QTest::newRow("terminator arriving in parts")
            << "" << 13 << 0 << QList<QByteArray>{"AB", "C\r"} << "ABC\r";
        QTest::newRow("length ignores the terminator")
            << "" << 13 << 6 << QList<QByteArray>{"AB\r", "CDE"} << "AB\rCDE";
        QTest::newRow("overlong length reply: its first characters")
            << "" << 0 << 5 << QList<QByteArray>{"ABCDEFG"} << "ABCDE";
        // Any bytes a printer sends are its answer, also the ones the program once used to
        // mark a timeout.
        QTest::newRow("the bytes of the old timeout mark")
            << "" << 0 << 13 << QList<QByteArray>{"VOREl_timeout"} << "VOREl_timeout";
        QTest::newRow("no answer") << "<S2>" << 13 << 0 << QList<QByteArray>{"garbage"} << kTimeout;
    }
    void modesCollectTheReply()
    {
        QFETCH(QString, text);
        QFETCH(int, terminator);
        QFETCH(int, length);
        QFETCH(QList<QByteArray>, arriving);
        QFETCH(QString, reply);
        Connected c;
        QVERIFY(c.connected);
        if (!arriving.isEmpty())
            c.f.printer().setSilent(true);
        for (int i = 0; i < arriving.size(); ++i)
            sendLater(c.f.printer(), 30 + 30 * i, arriving[i]);
        QCOMPARE(c.exchange(text, terminator, length), reply);
        const Exchange& ex = c.f.s().exchange;
        QCOMPARE(ex.busy(), false);
        QCOMPARE(ex.timerArmed(), false);
        QCOMPARE(c.f.s().timer1.isActive(), false);
        QCOMPARE(ex.timedOut(), reply == kTimeout);
    }

    // A text longer than a piece reaches the printer whole and in order, the port never
    // holding more than one piece; a terminator after the first piece ends the later waits.
    // The printer reads slowly and the text is several times what a pseudo-terminal swallows
    // (about 4 KB): a send that did not wait between pieces would pile the rest up in the port.
    void longTextGoesOutInPieces_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("terminator");
        QTest::newRow("5000, terminator") << 5000 << 13;
        QTest::newRow("4096, send-only") << 4096 << 0;
        QTest::newRow("16000, send-only") << 16000 << 0;
    }
    void longTextGoesOutInPieces()
    {
        QFETCH(int, size);
        QFETCH(int, terminator);
        Connected c(3000);
        QVERIFY(c.connected);
        c.f.printer().setReadRate(20000); // up to 0.8 s for the text
        QString text = QStringLiteral("<S2>");
        for (int i = int(text.size()); i < size; ++i)
            text += QChar(char16_t('a' + i % 26));
        qint64 mostWaiting = 0;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { mostWaiting = std::max(mostWaiting, c.f.s().port.bytesToWrite()); });
        sampler.start(0);
        WriteSizes writes;
        c.f.s().port.setWireTap(&writes);
        QElapsedTimer clock;
        clock.start();
        const QString reply = c.exchange(text, terminator, 0);
        sampler.stop();
        c.f.s().port.setWireTap(&c.f.s().recorderTap);
        // The printer takes a long text in writes of 2048 bytes, the last one the rest.
        QList<qsizetype> pieces(size / 2048, 2048);
        if (size % 2048 != 0)
            pieces << size % 2048;
        QCOMPARE(writes.sizes, pieces);
        QVERIFY2(clock.elapsed() < 2500, "the exchange waited for its timeout");
        if (terminator != 0)
            QCOMPARE(reply, QString("STATUS 000000000042G10\r"));
        QVERIFY(mostWaiting <= link::kPieceSizeChars);
        QVERIFY(c.f.printer().waitForReceived(std::size_t(size), 3000));
        QCOMPARE(c.f.printer().received(), text.toLatin1());
        QCOMPARE(c.f.s().exchange.timedOut(), false);
    }

    void emptySendOnlyWritesNothing()
    {
        Connected c;
        QVERIFY(c.connected);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(c.exchange(QString(), 0, 0), QString());
        QVERIFY(clock.elapsed() < 100);
        QTest::qWait(50);
        QCOMPARE(c.f.printer().received(), QByteArray());
        QCOMPARE(c.f.s().exchange.busy(), false);
    }

    // The tick clears timerArmed, so the next exchange rearms and gets a full period.
    void exchangeAfterATimeoutGetsAFullPeriod()
    {
        Connected c(150);
        QVERIFY(c.connected);
        c.f.printer().setSilent(true);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(c.exchange("<S2>", 13, 0), kTimeout);
        QVERIFY(clock.elapsed() >= 140);
        QCOMPARE(c.f.s().exchange.timerArmed(), false);
        QCOMPARE(c.f.s().exchange.timedOut(), true);
        clock.restart();
        QCOMPARE(c.exchange("<S2>", 13, 0), kTimeout);
        QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
        c.f.printer().setSilent(false);
        QCOMPARE(c.exchange("<S7>", 0, 8), QString("00100000"));
        QCOMPARE(c.f.s().exchange.timedOut(), false);
    }

    // A send-only exchange during which the tick fires still writes everything.
    void sendOnlyTimedOutStillWritesEverything()
    {
        Connected c(100);
        QVERIFY(c.connected);
        c.f.printer().setReadRate(200000); // half a second for the text
        const QString text(100000, QChar('x'));
        QCOMPARE(c.exchange(text, 0, 0), kTimeout);
        QVERIFY(c.f.printer().waitForReceived(std::size_t(text.size()), 3000));
        QCOMPARE(c.f.printer().received(), text.toLatin1());
    }

    // A printer that stops reading for longer than the timeout in the middle of a long text
    // (it prints, or waits for paper) and then goes on: the send waits for it however long
    // that takes, and the whole text arrives, in order, through the exchange itself and
    // through the console's Send and Multisending.
    void sendWaitsThroughAStall_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("send-only exchange") << "exchange";
        QTest::newRow("console Send") << "send";
        QTest::newRow("Multisending") << "multisend";
    }
    void sendWaitsThroughAStall()
    {
        QFETCH(QString, how);
        Connected c(100);
        QVERIFY(c.connected);
        QString text;
        for (int i = 0; i < 150000; ++i)
            text += QChar(char16_t('a' + i % 26));
        c.f.printer().setReadRate(200000);
        // Longer than the timeout and the 2 s that a stalled send was once given after it.
        QTimer::singleShot(100, [&] { c.f.printer().stallFor(2600); });
        QByteArray expected = text.toLatin1();
        QElapsedTimer clock;
        clock.start();
        if (how == "exchange") {
            QCOMPARE(c.exchange(text, 0, 0), kTimeout);
        } else {
            c.f.win().type(Control::Command, text);
            if (how == "multisend") {
                c.f.platform.inputAnswers << "2";
                expected.prepend("<RE1>\r\n");
                c.f.win().press(Control::SendRepeated);
            } else {
                c.f.win().press(Control::Send);
            }
        }
        QVERIFY2(clock.elapsed() >= 2600, "the send did not wait for the printer");
        QVERIFY(c.f.printer().waitForReceived(std::size_t(expected.size()), 5000));
        QCOMPARE(c.f.printer().received(), expected);
        QVERIFY(c.f.s().port.isOpen());
        for (const QString& line : c.f.messages())
            QVERIFY2(!line.startsWith("!! "), qPrintable(line));
    }

    // Disconnect while a send waits for a stalled printer: the port closes, the send raises
    // with how far it got, and nothing more reaches the printer.
    void disconnectEndsAStalledSend()
    {
        Connected c(100);
        QVERIFY(c.connected);
        c.f.printer().stallFor(60000);
        const QString text(100000, QChar('z'));
        bool sendingSeen = false;
        QTimer::singleShot(400, [&] {
            sendingSeen = c.f.s().exchange.sending();
            c.f.win().press(Control::Disconnect);
        });
        QString message;
        int number = 0;
        try {
            c.exchange(text, 0, 0);
        } catch (const CommError& e) {
            number = e.number();
            message = e.message();
        }
        QVERIFY(sendingSeen);
        QCOMPARE(number, link::kErrClosedDuringExchange);
        static const QRegularExpression how(
            QStringLiteral("^disconnected after (\\d+) of 100000 bytes$"));
        const QRegularExpressionMatch m = how.match(message);
        QVERIFY2(m.hasMatch(), qPrintable(message));
        QVERIFY(m.captured(1).toInt() > 0 && m.captured(1).toInt() < 100000);
        QVERIFY(!c.f.s().port.isOpen());
        QCOMPARE(c.f.win().caption(Control::ConnectionStatus), QString("Not connected"));
        QVERIFY(!c.f.s().exchange.sending());
        c.f.printer().stallFor(0);
        QTest::qWait(300);
        QVERIFY(text.toLatin1().startsWith(c.f.printer().received()));
    }

    void tickLogsOnlyDuringASearch_data()
    {
        QTest::addColumn<bool>("searching");
        QTest::newRow("outside a search") << false;
        QTest::newRow("inside a search") << true;
    }
    void tickLogsOnlyDuringASearch()
    {
        QFETCH(bool, searching);
        Connected c(80);
        QVERIFY(c.connected);
        c.f.printer().setSilent(true);
        const int before = c.f.messageCount();
        c.f.s().exchange.setTimeoutsLogged(searching);
        QCOMPARE(c.exchange("<S2>", 13, 0), kTimeout);
        QTest::qWait(200); // the timer ticks once per arming
        c.f.s().exchange.setTimeoutsLogged(false);
        const QStringList expected =
            searching ? QStringList{"!! Timeout on COM1 @115200bps"} : QStringList{};
        QCOMPARE(c.f.messagesFrom(before), expected);
    }

    // The device vanishing mid-exchange: the error reaches the caller.
    void errorPassesToTheCaller()
    {
        Connected c(3000);
        QVERIFY(c.connected);
        c.f.printer().setSilent(true);
        QTimer::singleShot(50, [&] { c.f.printer().hangUp(); });
        int number = 0;
        QElapsedTimer clock;
        clock.start();
        try {
            c.exchange("<S2>", 13, 0);
        } catch (const CommError& e) {
            number = e.number();
        }
        QCOMPARE(number, link::kErrRead);
        QVERIFY(clock.elapsed() < 2000);
        // It ends as a normal exchange does: nothing armed, status reports heard again.
        QCOMPARE(c.f.s().exchange.busy(), false);
        QCOMPARE(c.f.s().exchange.timerArmed(), false);
        QVERIFY(!c.f.s().timer1.isActive());
        // The window notices the lost port once the exchange is gone.
        QVERIFY(WindowFixture::waitFor([&] { return !c.f.s().port.isOpen(); }));
        QVERIFY(c.f.messages().contains("!! Error reading from COM1"));
    }

    void isTimeoutText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("zeros") << "000" << true;
        QTest::newRow("largest") << "32767" << true;
        QTest::newRow("one more") << "32768" << false;
        QTest::newRow("leading zeros, large") << "0032767" << true;
        QTest::newRow("long") << "99999999999999999999" << false;
        QTest::newRow("minus") << "-1" << false;
        QTest::newRow("blank") << " 1" << false;
        QTest::newRow("letter") << "12a" << false;
        QTest::newRow("arabic-indic digit") << QString(QChar(0x0661)) << false;
    }
    void isTimeoutText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(vorel::isTimeoutText(text), valid);
    }

    // A period changed while an exchange waits is the next exchange's; the waiting one keeps
    // its own.
    void waitingExchangeKeepsItsPeriod()
    {
        Connected c(600);
        QVERIFY(c.connected);
        c.f.printer().setSilent(true);
        QTimer::singleShot(100, [&] { c.f.setTimeout(150); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(c.exchange("<S2>", 13, 0), kTimeout);
        const qint64 first = clock.elapsed();
        clock.restart();
        QCOMPARE(c.exchange("<S2>", 13, 0), kTimeout);
        const qint64 second = clock.elapsed();
        QVERIFY2(first >= 595 && first < 900, qPrintable(QString::number(first)));
        QVERIFY2(second >= 145 && second < 450, qPrintable(QString::number(second)));
    }
};

QTEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
