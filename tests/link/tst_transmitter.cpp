// "> Font upload finished!" comes once the bytes have left the machine: after the system's
// output queue has emptied, the upload waits for the line's transmitter (a UART's FIFO and
// shift register) to empty too, where the driver tells. A pseudo-terminal does not tell, so
// the transmitter here is played by a function that answers for the driver; the real
// pseudo-terminal shows the fallback. Every way out of that wait leaves the window as a
// normal end does.
#include "support/windowfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vorel;
using namespace vorel::test;

namespace {

using Transmitter = SerialPort::Transmitter;

const QString kFinished = QStringLiteral("> Font upload finished!");
const QString kFailed = QStringLiteral("!! Font upload failed: ");
// The wait's bound at 1200 bps, 8N1: 512 characters of 10 bits and 100 ms for a USB adapter.
constexpr int kBoundMs = 4267 + 100;

enum class Played {
    EmptiesLater,  // says Sending for a while after the queue has emptied, then Empty
    NeverEmpties,  // answers, but never says Empty
    HoldsOnce,     // has said Empty before, then holds for longer than the bound once
    Disconnect,    // the operator disconnects while it says Sending
    DeviceVanishes // the device goes while it says Sending
};

// A played transmitter: Sending from its first question until `holdMs` later, then Empty;
// the end of the case, if any, is started a moment after the first question.
struct PlayedTransmitter {
    int holdMs = 0;
    std::function<void()> end;
    int asked = 0;
    bool saidEmpty = false;
    QElapsedTimer sinceFirst;

    // Played anew for the next upload.
    void replay(int hold)
    {
        holdMs = hold;
        asked = 0;
        saidEmpty = false;
    }
    Transmitter operator()()
    {
        if (asked++ == 0) {
            sinceFirst.start();
            if (end)
                QTimer::singleShot(50, end);
        }
        saidEmpty = sinceFirst.elapsed() >= holdMs;
        return saidEmpty ? Transmitter::Empty : Transmitter::Sending;
    }
};

struct Drain {
    Drain()
    {
        f.startUp();
        f.s().upload.setProgramFolder(dir.filePath(QStringLiteral("program")));
        QDir().mkpath(dir.filePath(QStringLiteral("program")));
        f.win().choose(Control::BaudRate, QStringLiteral("1200"));
        connected = f.connectTo(1);
        font = dir.filePath(QStringLiteral("font.ttf"));
        QFile file(font);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(3000, 'x')) != 3000)
            qFatal("cannot write %s", qPrintable(font));
    }
    // Drops the font; returns whether `during` held when the finished line first showed, as
    // a watch of the log sees it while the upload runs.
    bool upload(const std::function<bool()>& during = {})
    {
        from = f.messageCount();
        std::optional<bool> atFinish;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!atFinish && f.messagesFrom(from).contains(kFinished))
                atFinish = during ? during() : true;
        });
        watch.start();
        dropFiles(f.win().widget(Control::FontDrop), {font});
        return atFinish.value_or(false);
    }
    QStringList lines() const { return f.messagesFrom(from); }
    // Whatever the window still holds of the upload, named; empty when it is all over.
    QStringList leftBehind()
    {
        QStringList left;
        if (f.s().exchange.busy())
            left << "exchangeBusy True";
        if (f.s().exchange.timerArmed())
            left << "timerArmed True";
        if (f.s().timer1.isActive())
            left << "Timer1 running";
        if (f.platform.hourglassDepth != 0)
            left << QStringLiteral("hourglass depth %1").arg(f.platform.hourglassDepth);
        if (f.s().actionDepth != 0)
            left << QStringLiteral("actions held (%1)").arg(f.s().actionDepth);
        if (!f.s().upload.runningWarning().isEmpty())
            left << "the upload counts as running";
        return left;
    }

    WindowFixture f{1, {1200}};
    QTemporaryDir tmp;
    QDir dir{tmp.path()};
    QString font;
    int from = 0;
    bool connected = false;
};

} // namespace

Q_DECLARE_METATYPE(Played)

class TransmitterTest : public QObject {
    Q_OBJECT
private slots:
    // A pseudo-terminal refuses the question: the upload ends when the system's queue is
    // empty, without waiting for a bound meant for a transmitter that never answers.
    void pseudoTerminalFallsBackOnTheQueue()
    {
        Drain t;
        QVERIFY(t.connected);
        QCOMPARE(t.f.s().port.transmitter(), Transmitter::Unknown);
        QElapsedTimer clock;
        clock.start();
        qint64 tookMs = -1;
        QVERIFY(t.upload([&] { return (tookMs = clock.elapsed()) >= 0; }));
        QVERIFY2(tookMs < kBoundMs / 2, qPrintable(QStringLiteral("%1 ms").arg(tookMs)));
        QVERIFY(t.f.printer().received().contains(QByteArray(3000, 'x')));
    }

    void waitForTheTransmitter_data()
    {
        QTest::addColumn<Played>("played");
        QTest::newRow("it empties 150 ms after the queue") << Played::EmptiesLater;
        QTest::newRow("it never says empty") << Played::NeverEmpties;
        QTest::newRow("it said empty before, then holds once") << Played::HoldsOnce;
        QTest::newRow("Disconnect while it sends") << Played::Disconnect;
        QTest::newRow("the device vanishes while it sends") << Played::DeviceVanishes;
    }
    void waitForTheTransmitter()
    {
        QFETCH(Played, played);
        Drain t;
        QVERIFY(t.connected);
        PlayedTransmitter tx;
        tx.holdMs = played == Played::EmptiesLater ? 150 : 60000;
        if (played == Played::Disconnect) {
            t.f.platform.questionAnswers = {true}; // "A font upload is running…"
            tx.end = [&] { t.f.win().press(Control::Disconnect); };
        } else if (played == Played::DeviceVanishes) {
            tx.end = [&] { t.f.printer().hangUp(); };
        }
        t.f.s().port.setTransmitterCheck([&tx] { return tx(); });
        if (played == Played::HoldsOnce) {
            // An upload that it empties for, then one that it holds past the bound.
            tx.holdMs = 150;
            QVERIFY(t.upload([&] { return tx.saidEmpty; }));
            tx.replay(60000);
        }
        qint64 waited = -1;
        const bool emptyAtFinish = t.upload([&] {
            waited = tx.sinceFirst.elapsed();
            return tx.saidEmpty;
        });
        const QStringList lines = t.lines();
        QVERIFY2(tx.asked > 0, "the transmitter was never asked");
        switch (played) {
        case Played::EmptiesLater:
            QVERIFY2(emptyAtFinish, "finished while the transmitter still held bytes");
            // Asked from the event loop every few milliseconds, not in a loop of its own.
            QVERIFY2(tx.asked < 200, qPrintable(QStringLiteral("asked %1 times").arg(tx.asked)));
            break;
        case Played::NeverEmpties: {
            // The bound ends the wait; the driver, which never said Empty, is asked no more.
            QVERIFY(lines.contains(kFinished));
            QVERIFY2(waited >= kBoundMs, qPrintable(QStringLiteral("%1 ms").arg(waited)));
            const int asked = tx.asked;
            QElapsedTimer clock;
            clock.start();
            qint64 tookMs = -1;
            QVERIFY(t.upload([&] { return (tookMs = clock.elapsed()) >= 0; }));
            QCOMPARE(tx.asked, asked);
            QVERIFY2(tookMs < kBoundMs / 2, qPrintable(QStringLiteral("%1 ms").arg(tookMs)));
            break;
        }
        case Played::HoldsOnce:
            // The bound ends the wait, and a driver that tells is still asked next time.
            QVERIFY(lines.contains(kFinished));
            QVERIFY2(waited >= kBoundMs, qPrintable(QStringLiteral("%1 ms").arg(waited)));
            tx.replay(150);
            QVERIFY(t.upload([&] { return tx.saidEmpty; }));
            break;
        case Played::Disconnect:
        case Played::DeviceVanishes:
            QVERIFY(!lines.contains(kFinished));
            QVERIFY2(!lines.filter(kFailed).isEmpty(), qPrintable(lines.join('\n')));
            QVERIFY(!t.f.s().port.isOpen());
            break;
        }
        QCOMPARE(t.leftBehind(), QStringList());
        // The window answers as after any end: a Refresh over a fresh link is answered.
        if (!t.f.s().port.isOpen()) {
            t.f.s().port.setTransmitterCheck({});
            if (played == Played::DeviceVanishes)
                t.f.printer().reappear();
            QVERIFY(played == Played::DeviceVanishes
                        ? WindowFixture::waitFor([&] { return t.f.s().port.isOpen(); }, 10000)
                        : t.f.connectTo(1));
        }
        const int before = t.f.messageCount();
        t.f.win().press(Control::RefreshInfo);
        QVERIFY2(!t.f.messagesFrom(before).join('\n').contains(QStringLiteral("Timeout")),
                 qPrintable(t.f.messagesFrom(before).join('\n')));
    }
};

QTEST_MAIN(TransmitterTest)
#include "tst_transmitter.moc"
