// What the side-by-side search reports: the one-by-one search's lines, outcome and place at a
// given moment, from what each port's probe met and when.

#include "autodetect/scantimeline.h"

#include <QtTest>

using namespace vorel;

namespace {

using Kind = ScanTimeline::Kind;
const QList<qint32> kRates{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

// One port per entry, its attempts in the order of the rates, each a letter and the time it
// ended: T timeout, U in use, F other error, A answer. A trailing "..." leaves the port
// running. Example: {"T100 T200 F250 ...", "A40"}.
ScanTimeline build(const QStringList& ports)
{
    ScanTimeline timeline(int(ports.size()));
    for (int p = 0; p < ports.size(); ++p) {
        const QStringList tokens = ports[p].split(' ', Qt::SkipEmptyParts);
        int rate = 0;
        bool running = false;
        for (const QString& token : tokens) {
            if (token == "...") {
                running = true;
                continue;
            }
            ScanTimeline::Attempt a;
            a.pair.commPort = p + 1;
            a.pair.baudRate = kRates.at(rate++);
            a.kind = token[0] == 'T'   ? Kind::Timeout
                     : token[0] == 'U' ? Kind::InUse
                     : token[0] == 'F' ? Kind::Failed
                                       : Kind::Answer;
            a.endMs = token.mid(1).toLongLong();
            timeline.record(p, a);
        }
        if (!running)
            timeline.finish(p);
    }
    return timeline;
}

// "COM1@115200" for a timeout line, "COM2 skip" for a port in use.
QStringList lineNames(const QList<ScanTimeline::Attempt>& lines)
{
    QStringList names;
    for (const ScanTimeline::Attempt& a : lines)
        names << (a.kind == Kind::InUse
                      ? QStringLiteral("COM%1 skip").arg(a.pair.commPort)
                      : QStringLiteral("COM%1@%2").arg(a.pair.commPort).arg(a.pair.baudRate));
    return names;
}

// The timeout lines of the first `count` rates of COM`port`.
QStringList silentUpTo(int port, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("COM%1@%2").arg(port).arg(kRates[i]);
    return names;
}

const QString kSilent = "T100 T200 T300 T400 T500 T600 T700 T800";

} // namespace

class ScanTimelineTest : public QObject {
    Q_OBJECT
private slots:
    // The outcome and every line logged before it, in list order, whenever the ports ended.
    void outcomeAndLines_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("outcome"); // 0 pending, 1 found, 2 none found
        QTest::addColumn<QString>("found");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("first port, first rate")
            << QStringList{"A5", kSilent} << 1 << "COM1@115200" << QStringList();
        QTest::newRow("last port, last rate")
            << QStringList{kSilent, "T100 T200 T300 T400 T500 T600 T700 A705"} << 1 << "COM2@1200"
            << silentUpTo(1, 8) + silentUpTo(2, 7);
        QTest::newRow("later port answered first, earlier one later")
            << QStringList{"T100 T200 T300 T400 T500 T600 T700 A750", "A3"} << 1 << "COM1@1200"
            << silentUpTo(1, 7);
        QTest::newRow("later port answered, earlier still running")
            << QStringList{"T100 T200 ...", "A3"} << 0 << "" << silentUpTo(1, 2);
        QTest::newRow("earlier port in use, vanished, then found")
            << QStringList{"U0", "T100 F130 F131 F131 F132 F132 F132 F133", "T100 A150"} << 1
            << "COM3@57600" << QStringList{"COM1 skip", "COM2@115200", "COM3@115200"};
        QTest::newRow("none") << QStringList{kSilent, "U1", kSilent} << 2 << ""
                              << silentUpTo(1, 8) + QStringList{"COM2 skip"} + silentUpTo(3, 8);
        QTest::newRow("no port") << QStringList() << 2 << "" << QStringList();
    }
    void outcomeAndLines()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, outcome);
        QFETCH(QString, found);
        QFETCH(QStringList, lines);
        const ScanTimeline t = build(ports);
        const ScanTimeline::Outcome expected = outcome == 1   ? ScanTimeline::Outcome::Found
                                               : outcome == 2 ? ScanTimeline::Outcome::NoneFound
                                                              : ScanTimeline::Outcome::Pending;
        QCOMPARE(t.outcome(), expected);
        if (outcome == 1)
            QCOMPARE(lineNames({t.answer()}).first(), found);
        QCOMPARE(lineNames(t.linesBy(ScanTimeline::kEnd)), lines);
    }

    // At moment t the one-by-one search has logged the lines of the attempts that ended by t
    // on its own clock (each port starting when the earlier ones had taken all their time),
    // and is on the next attempt; later ports' lines known already stay back.
    void atMoment_data()
    {
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("t");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("position"); // port index, attempt index
        QTest::addColumn<int>("nextLine");     // -1: none known

        const QStringList firstSilentSecondLate{kSilent, "T100 T200 T300 T400 T500 T600 T700 A705"};
        QTest::newRow("before any line")
            << firstSilentSecondLate << 50 << QStringList() << "0,0" << 100;
        QTest::newRow("a line is due exactly at t")
            << firstSilentSecondLate << 200 << silentUpTo(1, 2) << "0,2" << 300;
        QTest::newRow("the later port answered, its lines held back")
            << firstSilentSecondLate << 750 << silentUpTo(1, 7) << "0,7" << 800;
        // COM1 took 133 ms: COM2's attempts end, one by one, 133 ms later than they did.
        const QStringList vanished{"T100 F130 F131 F131 F132 F132 F132 F133", kSilent};
        QTest::newRow("the next port starts when the vanished one has ended")
            << vanished << 232 << silentUpTo(1, 1) << "1,0" << 233;
        QTest::newRow("a line known but not due yet")
            << vanished << 333 << silentUpTo(1, 1) + silentUpTo(2, 2) << "1,2" << 433;
        QTest::newRow("port in use: the next one starts at once")
            << QStringList{"U0", "T100 T200 ..."} << 150 << QStringList{"COM1 skip", "COM2@115200"}
            << "1,1" << 200;
        QTest::newRow("the attempt under way is the running port's next")
            << QStringList{"T100 T200 ...", kSilent} << 450 << silentUpTo(1, 2) << "0,2" << -1;
    }
    void atMoment()
    {
        QFETCH(QStringList, ports);
        QFETCH(int, t);
        QFETCH(QStringList, lines);
        QFETCH(QString, position);
        QFETCH(int, nextLine);
        const ScanTimeline timeline = build(ports);
        QCOMPARE(lineNames(timeline.linesBy(t)), lines);
        const ScanTimeline::Position at = timeline.positionAt(t);
        QCOMPARE(QStringLiteral("%1,%2").arg(at.port).arg(at.attempt), position);
        const qint64 next = timeline.nextLineAfter(t);
        QCOMPARE(next == ScanTimeline::kEnd ? -1 : int(next), nextLine);
        // The lines logged by any moment are the start of those logged by a later one.
        const QStringList all = lineNames(timeline.linesBy(ScanTimeline::kEnd));
        QCOMPARE(all.mid(0, lines.size()), lines);
    }
};

QTEST_MAIN(ScanTimelineTest)
#include "tst_scantimeline.moc"
