// The printer's information: the hexadecimal figure, the KiB figure, and what the three
// queries put into the information frame, against the simulated printer.
#include "link/linkconstants.h"
#include "link/scriptedreplies.h"
#include "printer/printerinfo.h"
#include "support/windowfixture.h"

using namespace vorel;
using namespace vorel::test;

class PrinterInfoTest : public QObject {
    Q_OBJECT
private slots:
    void hexToLongReadsTheTrailingDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("eight digits") << "001F4000" << 2048000.0;
        QTest::newRow("lower case") << "1f" << 31.0;
        QTest::newRow("stops at a non-digit") << "12G4" << 4.0;
        QTest::newRow("leading non-digit") << "G7" << 7.0;
        QTest::newRow("trailing non-digit") << "7G" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("16 bits") << "0000FFFF" << 65535.0;
        QTest::newRow("all ones, lower case") << "ffffffff" << 4294967295.0;
        QTest::newRow("a CR after the digits") << "001F4000\r" << 0.0;
        QTest::newRow("a run of zeros too long for a double") << QString(400, '0') << 0.0;
        QTest::newRow("a long run ending in 1") << QString(400, '0') + "1" << 1.0;
    }
    void hexToLongReadsTheTrailingDigits()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(hexToLong(text.toLatin1()), value);
    }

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
        QTest::newRow("just under 32767.5") << qint64(33553919) << qint64(32767);
        QTest::newRow("32767.5 beyond 16 bits") << qint64(33553920) << qint64(32768);
        QTest::newRow("64 MiB") << qint64(64) * 1024 * 1024 << qint64(65536);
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
        QTest::addColumn<QByteArray>("serialReply");
        QTest::addColumn<QByteArray>("statusReply");
        QTest::addColumn<QByteArray>("memoryReply");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<qint64>("freeMemory");
        QTest::addColumn<QString>("memoryCaption");
        QTest::newRow("full replies") << QByteArray("ABCD123456\r")
                                      << QByteArray("STATUS 0000000000"
                                                    "21"
                                                    "A07\r")
                                      << QByteArray("001F4000") << "123456\r"
                                      << "21"
                                      << "A07" << qint64(2048000) << "2000 KiB";
        QTest::newRow("status of 18 characters: the CR is the model")
            << QByteArray("ABCD\r") << QByteArray("12345678901234567\r") << QByteArray("0000FFFF")
            << "\r"
            << "\r"
            << "" << qint64(65535) << "64 KiB";
        QTest::newRow("status of 17 characters: both empty")
            << QByteArray("AB\r") << QByteArray("1234567890123456\r") << QByteArray("ffffffff")
            << ""
            << ""
            << "" << qint64(4294967295) << "4194304 KiB";
        // The printer may end its eight digits with a line break, or send more behind them.
        QTest::newRow("free memory followed by CR")
            << QByteArray("ABCD1\r") << QByteArray("STATUS 000000000042G10\r")
            << QByteArray("001F4000\r") << "1\r"
            << "42"
            << "G10" << qint64(2048000) << "2000 KiB";
        QTest::newRow("free memory followed by CR LF and more")
            << QByteArray("ABCD1\r") << QByteArray("STATUS 000000000042G10\r")
            << QByteArray("001F4000\r\nOK") << "1\r"
            << "42"
            << "G10" << qint64(2048000) << "2000 KiB";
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
        const int before = f.messageCount();
        QByteArray next;
        {
            // A query after the three: what followed the free memory is not part of its reply.
            ScriptedReplies script(f.printer(), {serialReply, statusReply, memoryReply, "NEXT\r"});
            f.s().printerInfo.gatherBocaSettings();
            next = f.s().exchange.sendAndReceive("<S2>", 13, 0).bytes();
        }
        QCOMPARE(next, QByteArray("NEXT\r"));
        QTest::qWait(700); // nor does it come later as a report of the printer
        QCOMPARE(f.messagesFrom(before), QStringList{"> Gathering BOCA settings..."});
        QFETCH(QString, serial);
        QFETCH(QString, model);
        QFETCH(QString, revision);
        QFETCH(qint64, freeMemory);
        QFETCH(QString, memoryCaption);
        QCOMPARE(f.win().caption(Control::SerialNumber), serial);
        QCOMPARE(f.s().identity.firmwareModel, model);
        QCOMPARE(f.s().identity.firmwareRevision, revision);
        QCOMPARE(f.win().caption(Control::Firmware), "FGL-" + model + " (" + revision + ")");
        QCOMPARE(f.s().identity.freeMemory, freeMemory);
        QCOMPARE(f.win().caption(Control::FreeMemory), memoryCaption);
    }

    // More than 32 MiB free: the printer connects like any other and shows the figure.
    void printerWith64MiBFreeConnects()
    {
        WindowFixture f(1);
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

    // A query that gets no answer is no answer: its caption and its stored value keep what
    // the last reading gave; the queries that were answered show their replies.
    void timedOutQueryChangesNothing_data()
    {
        QTest::addColumn<QList<bool>>("answered"); // <SN>, <S2>, <S7>
        QTest::newRow("serial number") << QList<bool>{false, true, true};
        QTest::newRow("firmware") << QList<bool>{true, false, true};
        QTest::newRow("free memory") << QList<bool>{true, true, false};
        QTest::newRow("none") << QList<bool>{false, false, false};
    }
    void timedOutQueryChangesNothing()
    {
        QFETCH(QList<bool>, answered);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        const QString serial = f.win().caption(Control::SerialNumber);
        const QString firmware = f.win().caption(Control::Firmware);
        const QString memory = f.win().caption(Control::FreeMemory);
        const qint64 freeMemory = f.s().identity.freeMemory;
        const QString model = f.s().identity.firmwareModel;
        f.setTimeout(100);
        const QList<QByteArray> replies = {"ABCD999\r", "STATUS 000000000077X99\r", "00000400"};
        QList<QByteArray> script;
        for (int i = 0; i < 3; ++i)
            script << (answered[i] ? replies[i] : QByteArray());
        {
            ScriptedReplies scripted(f.printer(), script);
            f.s().printerInfo.gatherBocaSettings();
        }
        QCOMPARE(f.win().caption(Control::SerialNumber), answered[0] ? QString("999\r") : serial);
        QCOMPARE(f.win().caption(Control::Firmware),
                 answered[1] ? QString("FGL-77 (X99)") : firmware);
        QCOMPARE(f.s().identity.firmwareModel, answered[1] ? QString("77") : model);
        QCOMPARE(f.win().caption(Control::FreeMemory), answered[2] ? QString("1 KiB") : memory);
        QCOMPARE(f.s().identity.freeMemory, answered[2] ? qint64(1024) : freeMemory);
    }
};

QTEST_MAIN(PrinterInfoTest)
#include "tst_printerinfo.moc"
