// The printer's information: the hexadecimal figure, the KiB figure, and what the three
// queries put into the information frame, against the simulated printer.
#include "link/linkconstants.h"
#include "link/scriptedreplies.h"
#include "printer/printerinfo.h"
#include "support/windowfixture.h"

#include <optional>
#include <thread>

using namespace vorel;
using namespace vorel::test;

// Rows that need a window build their own WindowFixture, so nothing carries over from one row to
// the next. The usual order is to start up, connect, set the timeout, note the message count and
// only then script the replies, because connecting itself queries the printer and writes to the
// log.
class PrinterInfoTest : public QObject {
    Q_OBJECT
private slots:
    // Only the unbroken run of hexadecimal digits at the end of the text counts. "12G4" gives 4
    // because the run stops at the G, and "7G" gives 0 because the run is empty.
    void hexToLongReadsTheTrailingDigits_data()
    {
        QTest::addColumn<QString>("text");
        // A double holds every 32-bit value exactly, up to the 4294967295 of eight F digits, which
        // a signed 32-bit integer could not.
        QTest::addColumn<double>("value");
        QTest::newRow("eight digits") << "001F4000" << 2048000.0;
        QTest::newRow("lower case") << "1f" << 31.0;
        QTest::newRow("stops at a non-digit") << "12G4" << 4.0;
        QTest::newRow("leading non-digit") << "G7" << 7.0;
        QTest::newRow("trailing non-digit") << "7G" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("16 bits") << "0000FFFF" << 65535.0;
        QTest::newRow("all ones, lower case") << "ffffffff" << 4294967295.0;
        // The CR ends the run before it has begun. A caller therefore has to pass the eight digits
        // without their line end.
        QTest::newRow("a CR after the digits") << "001F4000\r" << 0.0;
        // Digit 400 has a place value of 16 to the power 399, which is infinite in a double, and
        // zero times infinity is not a number. The result still has to be 0 here and 1 in the next
        // row.
        QTest::newRow("a run of zeros too long for a double") << QString(400, '0') << 0.0;
        QTest::newRow("a long run ending in 1") << QString(400, '0') + "1" << 1.0;
    }
    void hexToLongReadsTheTrailingDigits()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE allows doubles a relative difference of about 1e-12, which is far below one
        // unit even at 4294967295, so whole numbers are still told apart.
        QCOMPARE(hexToLong(text.toLatin1()), value);
    }

    // The figure is bytes / 1024 rounded to the nearest whole number, with an exact half going to
    // the even neighbour: 2560 / 1024 = 2.5 gives 2, while 3584 / 1024 = 3.5 gives 4.
    void kibFigureRoundsHalvesToEven_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("kib");
        QTest::newRow("1.5 up") << qint64(1536) << qint64(2);
        QTest::newRow("2.5 down") << qint64(2560) << qint64(2);
        QTest::newRow("3.5 up") << qint64(3584) << qint64(4);
        QTest::newRow("65535") << qint64(65535) << qint64(64);
        QTest::newRow("511") << qint64(511) << qint64(0);
        QTest::newRow("512 half to 0") << qint64(512) << qint64(0);
        QTest::newRow("1535") << qint64(1535) << qint64(1);
        // 32767.5 * 1024 is 33553920. One byte less rounds down to 32767; the exact half in the
        // next row goes to the even 32768, which no longer fits a signed 16-bit integer.
        QTest::newRow("just under 32767.5") << qint64(33553919) << qint64(32767);
        QTest::newRow("32767.5 beyond 16 bits") << qint64(33553920) << qint64(32768);
        QTest::newRow("64 MiB") << qint64(64) * 1024 * 1024 << qint64(65536);
        // 4294967295 / 1024 is just under 4194304 and rounds up to it.
        QTest::newRow("largest figure") << qint64(4294967295) << qint64(4194304);
    }
    void kibFigureRoundsHalvesToEven()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, kib);
        QCOMPARE(kibFigure(bytes), kib);
    }

    // What the three replies put into the frame, the replies chosen byte for byte.
    void gatherShowsTheReplies_data()
    {
        // The replies are cut by position. The serial number starts at the fifth character and
        // keeps its CR, so "ABCD123456\r" gives "123456\r". In the status reply the model is
        // characters 18 and 19 and the revision the three after them; the first 17 are skipped.
        QTest::addColumn<QByteArray>("serialReply");
        QTest::addColumn<QByteArray>("statusReply");
        QTest::addColumn<QByteArray>("memoryReply");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<qint64>("freeMemory");
        QTest::addColumn<QString>("memoryCaption");
        QTest::addColumn<QString>("report"); // what comes later as a report of the printer
        QTest::newRow("full replies") << QByteArray("ABCD123456\r")
                                      << QByteArray("STATUS 0000000000"
                                                    "21"
                                                    "A07\r")
                                      << QByteArray("001F4000") << "123456\r"
                                      << "21"
                                      << "A07" << qint64(2048000) << "2000 KiB"
                                      << "";
        // Seventeen digits fill the skipped part, so the CR lands in the model's first place and
        // nothing is left for the revision. The serial number likewise consists of its CR alone.
        QTest::newRow("status of 18 characters: the CR is the model")
            << QByteArray("ABCD\r") << QByteArray("12345678901234567\r") << QByteArray("0000FFFF")
            << "\r"
            << "\r"
            << "" << qint64(65535) << "64 KiB"
            << "";
        // Both texts end before the part that is wanted begins, which has to give empty strings.
        // The free memory is 2147483647, the largest value that is still accepted.
        QTest::newRow("status of 17 characters: both empty")
            << QByteArray("AB\r") << QByteArray("1234567890123456\r") << QByteArray("7fffffff")
            << ""
            << ""
            << "" << qint64(2147483647) << "2097152 KiB"
            << "";
        // The printer may end its eight digits with a line break, or send more behind them.
        QTest::newRow("free memory followed by CR")
            << QByteArray("ABCD1\r") << QByteArray("STATUS 000000000042G10\r")
            << QByteArray("001F4000\r") << "1\r"
            << "42"
            << "G10" << qint64(2048000) << "2000 KiB"
            << "";
        // The reply is complete after eight characters and its CR LF is dropped; "OK" belongs to
        // nobody's answer and has to reach the log by itself.
        QTest::newRow("free memory followed by CR LF and more")
            << QByteArray("ABCD1\r") << QByteArray("STATUS 000000000042G10\r")
            << QByteArray("001F4000\r\nOK") << "1\r"
            << "42"
            << "G10" << qint64(2048000) << "2000 KiB"
            << "OK";
    }
    void gatherShowsTheReplies()
    {
        QFETCH(QByteArray, serialReply);
        QFETCH(QByteArray, statusReply);
        QFETCH(QByteArray, memoryReply);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.setTimeout(1000);
        // Counted after connecting, since that has already logged a gathering line of its own.
        const int before = f.messageCount();
        QByteArray next;
        {
            // A query after the three: what followed the free memory is not part of its reply.
            ScriptedReplies script(f.printer(), {serialReply, statusReply, memoryReply, "NEXT\r"});
            // Sends <SN>, <S2> and <S7> in this order, which is the order the scripted replies
            // have to follow.
            f.s().printerInfo.gatherBocaSettings();
            // The second argument is the character that ends the reply, here CR (13), and the
            // third a fixed length, here unused. The free memory query is the opposite case: no
            // end character and eight bytes.
            next = f.s().exchange.sendAndReceive("<S2>", 13, 0).bytes();
        }
        QCOMPARE(next, QByteArray("NEXT\r"));
        QTest::qWait(700); // what is no line end comes later as a report of the printer
        QFETCH(QString, report);
        QStringList expected{"> Gathering BOCA settings..."};
        if (!report.isEmpty())
            expected << report;
        QCOMPARE(f.messagesFrom(before), expected);
        QFETCH(QString, serial);
        QFETCH(QString, model);
        QFETCH(QString, revision);
        QFETCH(qint64, freeMemory);
        QFETCH(QString, memoryCaption);
        QCOMPARE(f.win().caption(Control::SerialNumber), serial);
        QCOMPARE(f.s().identity.firmwareModel, model);
        QCOMPARE(f.s().identity.firmwareRevision, revision);
        // With both parts empty the caption still keeps its frame and reads "FGL- ()".
        QCOMPARE(f.win().caption(Control::Firmware), "FGL-" + model + " (" + revision + ")");
        QCOMPARE(f.s().identity.freeMemory, freeMemory);
        QCOMPARE(f.win().caption(Control::FreeMemory), memoryCaption);
    }

    // More than 32 MiB free: the printer connects like any other and shows the figure.
    void printerWith64MiBFreeConnects()
    {
        WindowFixture f(1);
        // Set before connecting, because the connection reads the settings at once. 67108864 bytes
        // / 1024 gives the 65536 KiB expected below.
        f.printer().setFreeMemory(64u * 1024u * 1024u);
        f.startUp();
        const int before = f.messageCount();
        QVERIFY(f.connectTo(1));
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Connected on COM1", "> Gathering BOCA settings..."}));
        QCOMPARE(f.win().caption(Control::FreeMemory), QString("65536 KiB"));
        QCOMPARE(f.s().identity.freeMemory, qint64(64) * 1024 * 1024);
        QCOMPARE(f.win().isEnabled(Control::Disconnect), true);
    }

    // A query that gets no answer is no answer: the serial number and the firmware keep what
    // the last reading gave; the free memory becomes unknown (an upload is then refused). A
    // free memory of FFFFFFFF does not fit: the last figure and its caption stay, and the
    // overflow is logged. The queries that were answered show their replies.
    void unansweredOrOverflowingQuery_data()
    {
        QTest::addColumn<QList<bool>>("answered"); // <SN>, <S2>, <S7>
        QTest::addColumn<QByteArray>("memoryReply");
        QTest::newRow("serial number") << QList<bool>{false, true, true} << QByteArray("00000400");
        QTest::newRow("firmware") << QList<bool>{true, false, true} << QByteArray("00000400");
        QTest::newRow("free memory") << QList<bool>{true, true, false} << QByteArray();
        QTest::newRow("none") << QList<bool>{false, false, false} << QByteArray();
        QTest::newRow("free memory FFFFFFFF")
            << QList<bool>{true, true, true} << QByteArray("FFFFFFFF");
        // 80000000 is 2147483648, one more than the largest figure that fits, so the limit is
        // tested from its upper side.
        QTest::newRow("free memory 80000000")
            << QList<bool>{true, true, true} << QByteArray("80000000");
    }
    void unansweredOrOverflowingQuery()
    {
        QFETCH(QList<bool>, answered);
        QFETCH(QByteArray, memoryReply);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        const QString serial = f.win().caption(Control::SerialNumber);
        const QString firmware = f.win().caption(Control::Firmware);
        const QString memory = f.win().caption(Control::FreeMemory);
        const std::optional<qint64> freeMemory = f.s().identity.freeMemory;
        // The rows that expect the old figure to stay would prove nothing if there had been none.
        QVERIFY(freeMemory.has_value());
        const QString model = f.s().identity.firmwareModel;
        // Short because a row can wait for up to three missing answers. It is set after
        // connecting, which needs real replies.
        f.setTimeout(100);
        const QList<QByteArray> replies = {"ABCD999\r", "STATUS 000000000077X99\r", memoryReply};
        QList<QByteArray> script;
        // An empty entry leaves its query unanswered but keeps its place, so the replies after it
        // still go to their own queries.
        for (int i = 0; i < 3; ++i)
            script << (answered[i] ? replies[i] : QByteArray());
        const int before = f.messageCount();
        {
            ScriptedReplies scripted(f.printer(), script);
            f.s().printerInfo.gatherBocaSettings();
        }
        QCOMPARE(f.win().caption(Control::SerialNumber), answered[0] ? QString("999\r") : serial);
        QCOMPARE(f.win().caption(Control::Firmware),
                 answered[1] ? QString("FGL-77 (X99)") : firmware);
        QCOMPARE(f.s().identity.firmwareModel, answered[1] ? QString("77") : model);
        QStringList lines{"> Gathering BOCA settings..."};
        if (!answered[2]) {
            QCOMPARE(f.win().caption(Control::FreeMemory), QString("unknown"));
            QVERIFY(!f.s().identity.freeMemory.has_value());
        } else if (memoryReply == "00000400") {
            // Hexadecimal 400 is 1024 bytes.
            QCOMPARE(f.win().caption(Control::FreeMemory), QString("1 KiB"));
            QCOMPARE(f.s().identity.freeMemory, std::optional<qint64>(1024));
        } else {
            QCOMPARE(f.win().caption(Control::FreeMemory), memory);
            QCOMPARE(f.s().identity.freeMemory, freeMemory);
            lines << "!! MSCOMM32 error Overflow (free memory " + QString::fromLatin1(memoryReply) +
                         ") catched.";
        }
        // Compared as a whole: a query without an answer adds no line, not even when all three
        // fail, and only the overflow is logged.
        QCOMPARE(f.messagesFrom(before), lines);
    }

    // Behind a fixed-length answer only its line end is taken, also when it comes a moment
    // later in a write of its own; any other byte is the printer's report, and the next query
    // gets its own answer.
    void byteAfterTheFixedLengthAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("later"); // sent 10 ms after the answer
        QTest::addColumn<QString>("report");
        QTest::newRow("CR LF later") << QByteArray("00000400") << QByteArray("\r\n") << "";
        QTest::newRow("LF later") << QByteArray("00000400") << QByteArray("\n") << "";
        QTest::newRow("CR, then LF later") << QByteArray("00000400\r") << QByteArray("\n") << "";
        QTest::newRow("out of paper later")
            << QByteArray("00000400") << QByteArray("\x10") << "!! OUT OF PAPER (16)";
        QTest::newRow("CR, then out of paper later")
            << QByteArray("00000400\r") << QByteArray("\x10") << "!! OUT OF PAPER (16)";
        QTest::newRow("CR LF and out of paper at once")
            << QByteArray("00000400\r\n\x10") << QByteArray() << "!! OUT OF PAPER (16)";
        // The first CR is taken as the line end. The second can then only be status byte 13.
        QTest::newRow("a second CR is no line end")
            << QByteArray("00000400\r") << QByteArray("\r") << "<< PAPER LOADED PATH2 (13)";
    }
    void byteAfterTheFixedLengthAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, later);
        QFETCH(QString, report);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.setTimeout(1000);
        const int before = f.messageCount();
        QByteArray memory;
        QByteArray next;
        {
            ScriptedReplies script(f.printer(), {answer, "NEXT\r"});
            // sendAndReceive holds this thread until the reply is in, so the late bytes have to
            // come from another one.
            std::thread writer([&] {
                // Waiting for the query and then 10 ms more puts the late bytes behind the answer
                // and not in front of it.
                if (later.isEmpty() || !f.printer().waitForReceivedContains("<S7>", 2000))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                f.printer().sendStatus(later);
            });
            memory = f.s().exchange.sendAndReceive("<S7>", 0, 8).bytes();
            // Joined before the next query so that the late bytes are already sent and could spoil
            // its reply. The lambda also refers to locals, and destroying a thread that is still
            // joinable ends the program.
            writer.join();
            next = f.s().exchange.sendAndReceive("<S2>", 13, 0).bytes();
        }
        QCOMPARE(memory, QByteArray("00000400"));
        QCOMPARE(next, QByteArray("NEXT\r"));
        QTest::qWait(800);
        // The queries were sent directly, without gatherBocaSettings(), so no gathering line is
        // expected.
        QCOMPARE(f.messagesFrom(before), report.isEmpty() ? QStringList() : QStringList{report});
    }
};

QTEST_MAIN(PrinterInfoTest)
#include "tst_printerinfo.moc"
