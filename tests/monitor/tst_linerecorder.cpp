/*
 * Checks how serial traffic becomes numbered rows, how a byte bound drops the oldest of them, and
 * which texts a row shows. The tests of the record feed a recorder sent and received bytes under a
 * clock they set by hand, then read its rows from firstId() up to, but not including, endId(), so
 * no port and no waiting is involved. Kept plus dropped bytes must equal sent plus received bytes,
 * whatever the order of calls. The data-driven tests of the hex, readable, meaning and header
 * functions pass them byte arrays directly, without a recorder.
 */
#include "monitor/linerecorder.h"
#include "monitor/monitorformat.h"
#include "printer/uploadframes.h"
#include "support/testbytes.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTest>

using namespace vorel;
using vorel::test::everyByte;

namespace {

constexpr qint64 kStart = 1767268800000; // 2026-01-01 12:00 UTC, a whole second

// A recorder with a clock the test moves.
struct Recording {
    // Declared before the recorder because members are initialised in this order: the time is set
    // before anything can ask the recorder's clock for it.
    qint64 clock = kStart;
    LineRecorder recorder;

    // The clock function holds this object's address, so a Recording must stay where it was made;
    // a copy would go on reading the time of the first one.
    explicit Recording(qint64 bound = monitor::kMaxKeptBytes)
        : recorder([this] { return clock; }, bound)
    {
    }

    // Each row as "s COM1 @9600 <readable text>" (r for received).
    QStringList rows() const
    {
        // Ids are not positions: once rows were dropped, the first entry of this list is the row
        // firstId(), not row 0. Tests that use at(1) on the list and row(1) on the recorder mean
        // the same row only while nothing has been dropped.
        QStringList out;
        for (quint64 id = recorder.firstId(); id < recorder.endId(); ++id) {
            const MonitorRow& row = recorder.row(id);
            out << QString(row.direction == Direction::Sent ? "s " : "r ") +
                       linkText(row.commPort, row.baud) + ' ' + readableText(row.bytes);
        }
        return out;
    }
    QByteArray allBytes() const
    {
        // Joins what is held, not what was sent: a frame longer than the bound adds only its kept
        // start.
        QByteArray out;
        for (quint64 id = recorder.firstId(); id < recorder.endId(); ++id)
            out += recorder.row(id).bytes;
        return out;
    }
};

// Writes the frame as the exchange does, in pieces of 2048 bytes.
void sendInPieces(LineRecorder& recorder, const QByteArray& frame, int port, int baud)
{
    // The minimum keeps the last slice inside the frame, which sliced() requires. A frame of 30014
    // bytes goes out as 14 pieces of 2048 and one of 1342.
    for (qsizetype at = 0; at < frame.size(); at += 2048)
        recorder.recordSent(
            QByteArrayView(frame).sliced(at, std::min<qsizetype>(2048, frame.size() - at)), port,
            baud);
}

} // namespace

// The line monitor's record: rows, the bound, frames, counters, and the texts of a row.
class TestLineRecorder : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first and then the slot of the same name once for each
    // row it made, so the two names of a pair must change together.
    void rows_data();
    void rows();
    void longRunsBecomeRowsOfBoundedSize();
    void boundDropsOldestRowsAndCountsThem();
    void sixteenMebibytesAreKeptByDefault();
    void randomTrafficKeepsTheNewestBytesInOrder();
    void frameLongerThanTheBoundKeepsItsStart();
    void frameSentInPiecesIsOneRowUntilAReadComesBetween();
    void frameEnds_data();
    void frameEnds();
    void countersAndRate();
    void hexAndReadableText_data();
    void hexAndReadableText();
    void statusMeaning_data();
    void statusMeaning();
    void commandsMeaning_data();
    void commandsMeaning();
    void frameHeader_data();
    void frameHeader();
    void rowTextsOfFrames();
    void rowTextsOfPlainRows();
};

// Steps: "s|port|baud|ms after the previous step|bytes" (r for received), "c|port" for a
// closed port; C escapes in the bytes.
void TestLineRecorder::rows_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one direction merges") << QStringList{"s|1|9600|0|<S2>", "s|1|9600|5|<S7>"}
                                          << QStringList{"s COM1 @9600 <S2><S7>"};
    QTest::newRow("each change of direction starts a row")
        << QStringList{"s|1|9600|0|<S2>", "r|1|9600|5|ABC", "r|1|9600|5|\r", "s|1|9600|5|<SN>"}
        << QStringList{"s COM1 @9600 <S2>", "r COM1 @9600 ABC[CR]", "s COM1 @9600 <SN>"};
    QTest::newRow("another port starts a row")
        << QStringList{"s|1|9600|0|<S1>", "s|2|9600|0|<S1>", "r|2|9600|0|\x11", "r|1|9600|0|\x11"}
        << QStringList{"s COM1 @9600 <S1>", "s COM2 @9600 <S1>", "r COM2 @9600 [DC1]",
                       "r COM1 @9600 [DC1]"};
    QTest::newRow("another baud rate starts a row")
        << QStringList{"s|1|9600|0|<S1>", "s|1|19200|0|<S1>"}
        << QStringList{"s COM1 @9600 <S1>", "s COM1 @19200 <S1>"};
    // Times count from the step before, so the reads come at 0, 500 and 1001 ms: the gap of 500
    // joins the first two, the gap of 501 splits off the third.
    QTest::newRow("a quiet line of 500 ms still merges, 501 ms starts a row")
        << QStringList{"r|1|9600|0|\x12", "r|1|9600|500|\x10", "r|1|9600|501|\x11"}
        << QStringList{"r COM1 @9600 [DC2][DLE]", "r COM1 @9600 [DC1]"};
    // A step of -1 ms sets the clock back, as a change of the system time can; the bytes must not
    // join a row that seems to lie in the future.
    QTest::newRow("a clock going back starts a row")
        << QStringList{"r|1|9600|0|\x11", "r|1|9600|-1|\x11"}
        << QStringList{"r COM1 @9600 [DC1]", "r COM1 @9600 [DC1]"};
    // Same direction, port, baud rate and time on both sides, so only the close can be what
    // separates the two rows.
    QTest::newRow("a closed port starts a row")
        << QStringList{"s|1|9600|0|<S1>", "c|1", "s|1|9600|0|<S1>"}
        << QStringList{"s COM1 @9600 <S1>", "s COM1 @9600 <S1>"};
    // The text after the last bar is empty, but split() keeps empty parts, so f[4] still exists.
    QTest::newRow("empty writes and reads leave no row")
        << QStringList{"s|1|9600|0|", "r|1|9600|0|"} << QStringList{};
}

void TestLineRecorder::rows()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    Recording r;
    for (const QString& step : steps) {
        // The bar separates the fields, so the bytes of a step can't contain one.
        const QStringList f = step.split('|');
        // A close has two fields only and must be handled before the time, baud rate and bytes are
        // read from fields it lacks.
        if (f[0] == "c") {
            r.recorder.recordClosed(f[1].toInt());
            continue;
        }
        r.clock += f[3].toLongLong();
        const QByteArray bytes = f[4].toLatin1();
        if (f[0] == "s")
            r.recorder.recordSent(bytes, f[1].toInt(), f[2].toInt());
        else
            r.recorder.recordReceived(bytes, f[1].toInt(), f[2].toInt());
    }
    QCOMPARE(r.rows(), expected);
}

void TestLineRecorder::longRunsBecomeRowsOfBoundedSize()
{
    Recording r;
    const QByteArray stream = everyByte(3000);
    // The first read leaves a row of 1000 bytes. The second, of 2000, first fills it up with 24,
    // then makes a full row of 1024 and one of the remaining 952: a read may be split anywhere,
    // and a row is filled before the next begins.
    r.recorder.recordReceived(QByteArrayView(stream).first(1000), 1, 115200);
    r.recorder.recordReceived(QByteArrayView(stream).sliced(1000), 1, 115200);
    QList<qint64> lengths;
    for (quint64 id = r.recorder.firstId(); id < r.recorder.endId(); ++id)
        lengths << r.recorder.row(id).length;
    QCOMPARE(lengths, (QList<qint64>{1024, 1024, 952}));
    QCOMPARE(r.allBytes(), stream);
}

void TestLineRecorder::boundDropsOldestRowsAndCountsThem()
{
    // 300 rows of 100 bytes (alternating directions) into a bound of 4000 bytes.
    Recording r(4000);
    // Everything ever recorded, to compare its tail with what the bound left.
    QByteArray all;
    for (int i = 0; i < 300; ++i) {
        const QByteArray bytes(100, char('A' + i % 26));
        all += bytes;
        // The clock stands still here, so the change of direction alone keeps each 100 bytes in a
        // row of their own.
        if (i % 2)
            r.recorder.recordReceived(bytes, 1, 9600);
        else
            r.recorder.recordSent(bytes, 1, 9600);
    }
    QCOMPARE(r.recorder.keptBytes(), 4000);
    QCOMPARE(r.recorder.droppedBytes(), 30000 - 4000);
    QCOMPARE(r.recorder.endId() - r.recorder.firstId(), 40u);
    // 30000 bytes less the 4000 kept is 26000 dropped, or 260 rows of 100. These had ids 0 to 259,
    // which leaves 260 to 299.
    QCOMPARE(r.recorder.firstId(), 260u);
    // What is held is the newest traffic, whole and in order.
    QCOMPARE(r.allBytes(), all.right(4000));
    // The counters cover all traffic, dropped rows included: 150 rows of 100 bytes each way.
    QCOMPARE(r.recorder.sentBytes(), 15000);
    QCOMPARE(r.recorder.receivedBytes(), 15000);

    r.recorder.clear();
    // An empty record has equal ids, but not necessarily 0: clear() resets the counts and leaves
    // the numbering where it was.
    QCOMPARE(r.recorder.endId(), r.recorder.firstId());
    QCOMPARE(r.recorder.keptBytes(), 0);
    QCOMPARE(r.recorder.droppedBytes(), 0);
    QCOMPARE(r.recorder.sentBytes() + r.recorder.receivedBytes(), 0);
    r.recorder.recordSent("<S1>", 1, 9600);
    QCOMPARE(r.recorder.firstId(), 300u); // numbers are never used twice
}

void TestLineRecorder::sixteenMebibytesAreKeptByDefault()
{
    // The bound the window's record has: 16 MiB of traffic, not one byte less or more.
    qint64 clock = kStart;
    LineRecorder recorder([&clock] { return clock; });
    // As long as a row can get, so each read fills exactly one row and 16 * 1024 of them reach the
    // bound to the byte.
    const QByteArray run = everyByte(1024);
    for (int i = 0; i < 16 * 1024; ++i)
        recorder.recordReceived(run, 1, 115200);
    QCOMPARE(recorder.keptBytes(), 16777216);
    QCOMPARE(recorder.droppedBytes(), 0);
    // The last row is full, so this byte starts a new one and takes the total one over the bound.
    // Rows are dropped whole, so that single byte costs the oldest 1024.
    recorder.recordReceived("\x06", 1, 115200);
    QCOMPARE(recorder.droppedBytes(), 1024);
    QCOMPARE(recorder.keptBytes(), 16777216 - 1024 + 1);
}

void TestLineRecorder::randomTrafficKeepsTheNewestBytesInOrder()
{
    // Commands, replies, status bytes, frames in pieces, closes and quiet spells at random on two
    // ports; after each step the record must hold exactly the newest traffic, in order, within
    // the bound, with every byte counted once.
    QRandomGenerator random(1402);
    // The seed is fixed, so a failure comes back on the next run with the same traffic. The bound
    // is above the longest frame made below (2999 bytes and a header of 13), so no frame here is
    // kept only in part.
    Recording r(5000);
    QByteArray traffic;
    for (int step = 0; step < 4000; ++step) {
        const int port = 1 + int(random.bounded(2));
        const int what = int(random.bounded(10));
        // Between 0 and 699 ms, so that some steps fall within the 500 ms that still merge and
        // some beyond.
        r.clock += random.bounded(700);
        QByteArray bytes;
        if (what < 3) {
            bytes = "<S" + QByteArray::number(random.bounded(10)) + ">";
        } else if (what < 6) {
            // The cut at the front varies the first byte; when it is longer than the run, the
            // bytes are empty, which must change nothing in the record.
            bytes = everyByte(1 + int(random.bounded(1500))).mid(int(random.bounded(256)));
        } else if (what == 6) {
            r.recorder.recordClosed(port);
            continue;
        } else {
            // Frames go out complete within one step, with answers between some pieces. The step
            // then skips the checks below, so its effect is checked after the next plain bytes.
            const QByteArray frame = fontFrame(everyByte(int(random.bounded(3000))));
            for (qsizetype at = 0; at < frame.size(); at += 700) {
                const QByteArray piece = frame.mid(at, 700);
                r.recorder.recordSent(piece, port, 9600);
                traffic += piece;
                if (random.bounded(3) == 0) {
                    r.recorder.recordReceived("\x06", port, 9600);
                    // The answer is added right after the piece it followed, since the comparison
                    // below depends on the exact order of both directions.
                    traffic += '\x06';
                }
            }
            continue;
        }
        if (random.bounded(2))
            r.recorder.recordSent(bytes, port, 9600);
        else
            r.recorder.recordReceived(bytes, port, 9600);
        traffic += bytes;

        const LineRecorder& rec = r.recorder;
        QVERIFY(rec.keptBytes() <= 5000);
        qint64 lengths = 0;
        for (quint64 id = rec.firstId(); id < rec.endId(); ++id) {
            const MonitorRow& row = rec.row(id);
            QCOMPARE(row.length, row.bytes.size());
            // Only plain rows have the size limit; a frame's row may grow to the whole frame.
            QVERIFY(row.frame != FrameKind::None || row.length <= monitor::kMaxRunBytes);
            lengths += row.length;
        }
        QCOMPARE(lengths, rec.keptBytes());
        // Kept and dropped bytes together make up all traffic, so no byte is lost between the two
        // counts or counted in both.
        QCOMPARE(rec.keptBytes() + rec.droppedBytes(), traffic.size());
        QCOMPARE(rec.sentBytes() + rec.receivedBytes(), traffic.size());
        // Holds only if rows are dropped from the oldest end, and no row in the middle is
        // shortened.
        QCOMPARE(r.allBytes(), traffic.right(rec.keptBytes()));
    }
}

void TestLineRecorder::frameLongerThanTheBoundKeepsItsStart()
{
    Recording r(10000);
    r.recorder.recordReceived("\x11", 1, 9600);
    const QByteArray frame = fontFrame(everyByte(30000));
    // The header takes 14 bytes, so the frame has 30014, three times the bound. Its row pushes out
    // the status byte before it, then stops keeping bytes at 10000 while its length goes on
    // counting.
    sendInPieces(r.recorder, frame, 1, 9600);
    QCOMPARE(r.recorder.endId() - r.recorder.firstId(), 1u);
    // This reference is used only up to the next recorded byte, which drops the row it refers to.
    const MonitorRow& row = r.recorder.row(r.recorder.firstId());
    QCOMPARE(row.length, frame.size());
    QCOMPARE(row.bytes, frame.left(10000));
    // The status byte and the 20014 bytes of the frame past the bound: 20015 in all.
    QCOMPARE(r.recorder.droppedBytes(), 1 + frame.size() - 10000);
    QVERIFY(rowTexts(row).meaning.endsWith(", first 10000 bytes kept"));

    // The printer's answer pushes the frame's row out: its kept start goes too, and every
    // byte of the traffic is counted once, kept or dropped.
    r.recorder.recordReceived("\x06", 1, 9600);
    QCOMPARE(r.recorder.endId() - r.recorder.firstId(), 1u);
    QCOMPARE(r.recorder.keptBytes(), 1);
    QCOMPARE(r.recorder.droppedBytes(), 1 + frame.size());
    QCOMPARE(r.recorder.keptBytes() + r.recorder.droppedBytes(),
             r.recorder.sentBytes() + r.recorder.receivedBytes());
}

void TestLineRecorder::frameSentInPiecesIsOneRowUntilAReadComesBetween()
{
    Recording r;
    const QByteArray frame = fontFrame(everyByte(7000));
    const QByteArrayView v(frame);
    r.recorder.recordSent("<S7>", 1, 115200); // a plain row before: not merged with the frame
    r.recorder.recordSent(v.first(2048), 1, 115200);
    r.recorder.recordSent(v.sliced(2048, 2048), 1, 115200);
    r.recorder.recordReceived("\x06", 1, 115200);
    r.recorder.recordSent(v.sliced(4096), 1, 115200);
    r.recorder.recordSent("<SN>", 1, 115200);

    // Rows 0 to 4: the command, the first two pieces as one row, the answer, the rest of the
    // frame, the last command.
    QCOMPARE(r.recorder.endId() - r.recorder.firstId(), 5u);
    const MonitorRow& head = r.recorder.row(1);
    const MonitorRow& rest = r.recorder.row(3);
    QCOMPARE(head.frame, FrameKind::Font);
    QCOMPARE(head.frameOffset, 0);
    QCOMPARE(head.length, 4096);
    QCOMPARE(r.recorder.row(2).direction, Direction::Received);
    QCOMPARE(rest.frame, FrameKind::Font);
    // The offset counts bytes of the frame, not of the row, and goes on across the answer between.
    // The header has 13 bytes, so the rest is 7013 - 4096 = 2917 bytes.
    QCOMPARE(rest.frameOffset, 4096);
    QCOMPARE(head.bytes + rest.bytes, frame);
    // An answer in the middle only splits the row; the frame counts as cut only when it never gets
    // its last byte.
    QVERIFY(!head.frameCut && !rest.frameCut);
    QCOMPARE(r.recorder.row(4).bytes, QByteArray("<SN>"));
    QCOMPARE(rowTexts(head).text, QString("<PF><ttf7000> + 7000 bytes"));
    QCOMPARE(rowTexts(head).meaning, QString("font download, bytes 1-4096 of 7013"));
    QCOMPARE(rowTexts(rest).meaning, QString("font download, bytes 4097-7013 of 7013"));
}

void TestLineRecorder::frameEnds_data()
{
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("nextRow");

    // What happens after the first piece of a 5000-byte frame, then "<S2>" on COM1 @9600.
    QTest::newRow("rest of the frame, then a command") << "rest" << false << "s COM1 @9600 <S2>";
    QTest::newRow("port closed") << "close" << true << "s COM1 @9600 <S2>";
    QTest::newRow("output discarded") << "discard" << true << "s COM1 @9600 <S2>";
    QTest::newRow("another port") << "port2" << true << "s COM2 @9600 <S1>";
    // In this case and the one before, a "<S1>" on the other link ends the frame and forms row 1;
    // "<S2>" then comes as row 2.
    QTest::newRow("another baud rate") << "baud" << true << "s COM1 @19200 <S1>";
}

void TestLineRecorder::frameEnds()
{
    QFETCH(QString, after);
    QFETCH(bool, cut);
    QFETCH(QString, nextRow);
    Recording r;
    const QByteArray frame = fontFrame(everyByte(5000));
    r.recorder.recordSent(QByteArrayView(frame).first(2048), 1, 9600);
    if (after == "rest")
        r.recorder.recordSent(QByteArrayView(frame).sliced(2048), 1, 9600);
    else if (after == "close")
        r.recorder.recordClosed(1);
    else if (after == "discard")
        r.recorder.recordOutputDiscarded(1);
    else if (after == "port2")
        r.recorder.recordSent("<S1>", 2, 9600);
    else if (after == "baud")
        r.recorder.recordSent("<S1>", 1, 19200);
    r.recorder.recordSent("<S2>", 1, 9600);

    // Looked up after the last call that records, and by id 0, as nothing is dropped under the
    // default bound.
    const MonitorRow& frameRow = r.recorder.row(0);
    QCOMPARE(frameRow.frameCut, cut);
    QCOMPARE(rowTexts(frameRow).meaning.contains("cut"), cut);
    QCOMPARE(r.rows().at(1), nextRow);
    // Once the frame ended, what follows is plain bytes, not more of the frame.
    QCOMPARE(r.recorder.row(r.recorder.endId() - 1).frame, FrameKind::None);
}

void TestLineRecorder::countersAndRate()
{
    Recording r;
    // 100 bytes received every 10 ms for 5 s, 8 bytes sent every 100 ms.
    for (int ms = 0; ms < 5000; ms += 10) {
        // Set from the start time rather than added to, so the rates below are read at 4990 ms,
        // the moment of the last read.
        r.clock = kStart + ms;
        r.recorder.recordReceived(QByteArray(100, 'x'), 1, 115200);
        if (ms % 100 == 0)
            r.recorder.recordSent("<S7><S2>", 1, 115200);
    }
    QCOMPARE(r.recorder.receivedBytes(), 50000);
    QCOMPARE(r.recorder.sentBytes(), 400);
    // 100 bytes every 10 ms make 10000 a second, and 8 bytes every 100 ms make 80. The margins
    // leave room for where the measured span begins and ends.
    QVERIFY2(qAbs(r.recorder.receivedRate() - 10000) < 1000,
             qPrintable(QString::number(r.recorder.receivedRate())));
    QVERIFY2(qAbs(r.recorder.sentRate() - 80) < 10,
             qPrintable(QString::number(r.recorder.sentRate())));
    // Rates depend on the clock at the time of the call: after 2 s without traffic the rate is 0
    // although nothing new was recorded.
    r.clock += 2000;
    QCOMPARE(r.recorder.receivedRate(), 0.0);
}

void TestLineRecorder::hexAndReadableText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");

    QTest::newRow("command") << QByteArray("<S7>") << "3C 53 37 3E"
                             << "<S7>";
    QTest::newRow("line ends") << QByteArray("ok\r\n") << "6F 6B 0D 0A"
                               << "ok[CR][LF]";
    // The length is given because the first byte is 0, where a C string would end.
    QTest::newRow("control bytes by name")
        << QByteArray("\x00\x02\x03\x06\x11\x15\x1b\x1f", 8) << "00 02 03 06 11 15 1B 1F"
        << "[NUL][STX][ETX][ACK][DC1][NAK][ESC][US]";
    QTest::newRow("DEL, bytes from 128, blank")
        << QByteArray("\x7f\x80\xe9\xff ", 5) << "7F 80 E9 FF 20"
        << "[DEL][80][E9][FF] ";
    QTest::newRow("nothing") << QByteArray() << ""
                             << "";
}

void TestLineRecorder::hexAndReadableText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(hexText(bytes), hex);
    QCOMPARE(readableText(bytes), text);
}

void TestLineRecorder::statusMeaning_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("meaning");

    QTest::newRow("ready") << QByteArray("\x11") << "BOCA READY";
    QTest::newRow("ticket ack") << QByteArray("\x06") << "TICKET ACK";
    QTest::newRow("fault keeps its mark") << QByteArray("\x0a") << "!! OUT OF PAPER PATH1";
    QTest::newRow("last of the table") << QByteArray("\x1f") << "!! CUTTER JAM ON PATH2";
    QTest::newRow("code without a message") << QByteArray("\x00", 1) << "";
    QTest::newRow("code 27 without a message") << QByteArray("\x1b") << "";
    QTest::newRow("printable byte") << QByteArray("A") << "";
    // Two bytes are looked up as a pair and not as two single codes, which is why two ready bytes,
    // each with a meaning alone, give nothing below.
    QTest::newRow("pair loading paper") << QByteArray("\x12\x10") << "LOADING PAPER";
    QTest::newRow("pair paper removed") << QByteArray("\x10\x13") << "!! PAPER REMOVED!";
    QTest::newRow("two bytes, no pair") << QByteArray("\x11\x11") << "";
    // Starts with a known pair, but the received bytes must match as a whole.
    QTest::newRow("three bytes") << QByteArray("\x12\x10\x13") << "";
}

void TestLineRecorder::statusMeaning()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, meaning);
    QCOMPARE(vorel::statusMeaning(received), meaning);
}

void TestLineRecorder::commandsMeaning_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("meaning");

    QTest::newRow("known") << QByteArray("<S7>") << "<S7> free memory";
    // Commands are recognised in either case and shown as they were sent.
    QTest::newRow("letter case") << QByteArray("<df10>") << "<df10> delete all TrueType fonts";
    QTest::newRow("repeat prefix, then a command")
        << QByteArray("<RE4>\r\n<S1>") << "<RE4> repeat 4 more times · <S1> status probe";
    QTest::newRow("unknown commands listed bare")
        << QByteArray("<F3><HW1,1>TICKET<p>") << "<F3> · <HW1,1> · <p>";
    // The first bracket is followed by a blank and opens no command; the search must go on and
    // still find the one after it.
    QTest::newRow("stray bracket before a command")
        << QByteArray("a < b <SN>") << "<SN> serial number";
    QTest::newRow("no command") << QByteArray("plain text\r\n") << "";
    QTest::newRow("empty brackets, unclosed") << QByteArray("<> <S2") << "";
    QTest::newRow("blank inside is text") << QByteArray("<a b>") << "";
    // Nine commands: eight are listed and the ninth becomes the ellipsis, so a long send can't
    // fill the column.
    QTest::newRow("more than eight") << QByteArray("<A><B><C><D><E><F><G><H><I>")
                                     << "<A> · <B> · <C> · <D> · <E> · <F> · <G> · <H> · …";
}

void TestLineRecorder::commandsMeaning()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, meaning);
    QCOMPARE(vorel::commandsMeaning(sent), meaning);
}

void TestLineRecorder::frameHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("headerLength");
    QTest::addColumn<qint64>("totalLength");

    // Stands for "no header" in the kind column; the two lengths of such rows are placeholders
    // that the test never compares.
    const int none = int(FrameKind::None);
    // "<PF><ttf12>" is 11 bytes, and with 12 of font data the frame has 23.
    QTest::newRow("font, as the upload builds it")
        << fontFrame(QByteArray(12, 'x')) << int(FrameKind::Font) << 11LL << 23LL;
    // 15 bytes of header, 3 of data and the closing escape make 19.
    QTest::newRow("logo, as the upload builds it")
        << logoFrame(QByteArray(3, 'x')) << int(FrameKind::Logo) << 15LL << 19LL;
    // The total comes from the number in the header, so it is known before any font data is there:
    // 15 + 107848 = 107863.
    QTest::newRow("font header alone")
        << QByteArray("<PF><ttf107848>") << int(FrameKind::Font) << 15LL << 107863LL;
    QTest::newRow("empty font") << QByteArray("<PF><ttf0>") << int(FrameKind::Font) << 10LL << 10LL;
    QTest::newRow("no length") << QByteArray("<PF><ttf>abc") << none << 0LL << 0LL;
    QTest::newRow("length not ended") << QByteArray("<PF><ttf12") << none << 0LL << 0LL;
    QTest::newRow("letter in the length") << QByteArray("<PF><ttf1x>") << none << 0LL << 0LL;
    QTest::newRow("thirteen digits") << QByteArray("<PF><ttf1234567890123>") << none << 0LL << 0LL;
    QTest::newRow("logo without its first escape")
        << QByteArray("<PF>\x1b<pcx><G3>abc\x1b") << none << 0LL << 0LL;
    QTest::newRow("header not at the start") << QByteArray(" <PF><ttf3>abc") << none << 0LL << 0LL;
}

void TestLineRecorder::frameHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(qint64, headerLength);
    QFETCH(qint64, totalLength);
    const std::optional<FrameHeader> header = parseFrameHeader(bytes);
    QCOMPARE(header.has_value(), kind != int(FrameKind::None));
    // The lengths can be read only when there is a header; reading an empty optional is undefined.
    if (header) {
        QCOMPARE(int(header->kind), kind);
        QCOMPARE(qint64(header->headerLength), headerLength);
        QCOMPARE(header->totalLength, totalLength);
    }
}

void TestLineRecorder::rowTextsOfFrames()
{
    Recording r;
    const QByteArray logo = logoFrame(QByteArray("\x0a\x00\xff", 3));
    // One write holds the frame and a command behind it. The record must split it at the frame's
    // last byte, 19, and start a plain row with the rest.
    r.recorder.recordSent(logo + "<SN>", 3, 38400);
    const RowTexts texts = rowTexts(r.recorder.row(0));
    // Only the 15 bytes of the header are shown in hex; the ellipsis stands for the data.
    QCOMPARE(texts.hex, QString("1B 3C 50 46 3E 1B 3C 70 63 78 3E 3C 47 33 3E …"));
    QCOMPARE(texts.text, QString("[ESC]<PF>[ESC]<pcx><G3> + 3 bytes + [ESC]"));
    QCOMPARE(texts.meaning, QString("logo download, 19 bytes"));
    QCOMPARE(r.recorder.row(0).bytes, logo);
    QCOMPARE(r.rows().at(1), QString("s COM3 @38400 <SN>"));

    // A frame of 100 KiB shows as its header, never as its bytes.
    Recording big;
    const QByteArray font = fontFrame(everyByte(107848));
    sendInPieces(big.recorder, font, 1, 115200);
    const RowTexts fontTexts = rowTexts(big.recorder.row(0));
    QCOMPARE(fontTexts.text, QString("<PF><ttf107848> + 107848 bytes"));
    QCOMPARE(fontTexts.meaning, QString("font download, 107863 bytes"));
    // In full, the hex would take over 300000 characters.
    QVERIFY(fontTexts.hex.size() < 100);
}

void TestLineRecorder::rowTextsOfPlainRows()
{
    Recording r;
    // Built in local time, as the row shows it, so the expected text holds in every time zone.
    r.clock = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30, 45)).toMSecsSinceEpoch();
    r.recorder.recordSent("\x11", 2, 9600); // a sent byte 17 is no report
    r.recorder.recordReceived("\x11", 2, 9600);
    // More than 500 ms, or the next read would join the status byte in row 1 and there would be no
    // row 2.
    r.clock += 600;
    r.recorder.recordReceived("<S7>", 2, 9600); // nor are received brackets commands
    const RowTexts sent = rowTexts(r.recorder.row(0));
    QCOMPARE(sent.time, QString("10:20:30.045"));
    QCOMPARE(sent.direction, QString("sent"));
    QCOMPARE(sent.link, QString("COM2 @9600"));
    QCOMPARE(sent.hex, QString("11"));
    QCOMPARE(sent.text, QString("[DC1]"));
    QCOMPARE(sent.meaning, QString());
    QCOMPARE(rowTexts(r.recorder.row(1)).direction, QString("received"));
    QCOMPARE(rowTexts(r.recorder.row(1)).meaning, QString("BOCA READY"));
    QCOMPARE(rowTexts(r.recorder.row(1)).text, QString("[DC1]"));
    QCOMPARE(rowTexts(r.recorder.row(2)).meaning, QString());
}

// Runs without a GUI application, so no display is needed. The moc include has to follow the
// class, which is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestLineRecorder)
#include "tst_linerecorder.moc"
