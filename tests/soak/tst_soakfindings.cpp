#include "printer/uploadframes.h"
#include "support/windowfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace vorel;
using namespace vorel::test;

namespace {

// `bytes` written as the file `name` into `folder`; the path is empty when it could not be
// written.
QString writeFontFile(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// `size` bytes of a fixed pattern that runs through every byte value.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + 3) % 256);
    return bytes;
}

} // namespace

// Faults the soak found, each shown on its own.
class SoakFindingsTest : public QObject {
    Q_OBJECT
private slots:
    // A printer that answers later than the timeout: its ready byte to the probe at its own
    // speed arrives while the scan already listens at the next speed. Read at that speed it is
    // noise, so the scan must not take it for a find (a window "Connected" at a speed the
    // printer does not hear, where an upload is then reported finished but never arrives).
    void lateReadyByteIsNoFindAtAnotherSpeed()
    {
        WindowFixture f(1, {115200});
        f.startUp();
        f.setTimeout(60);
        f.printer().setReplyDelayMs(150);
        f.win().press(Control::AutoDetect);

        const QStringList lines = f.messages();
        if (f.s().port.isOpen()) {
            QCOMPARE(f.s().state.settings.baudRate, 115200);
            QCOMPARE(f.printer().currentLineSpeed(), 115200);
        } else {
            QVERIFY2(lines.contains("> No Boca has been found!"), qPrintable(lines.join('\n')));
        }
        QVERIFY2(!lines.contains("> BOCA found!") || f.s().state.settings.baudRate == 115200,
                 qPrintable(lines.join('\n')));
    }

    // A pseudo-terminal takes a short frame at once, so "finished" comes while a stalled or
    // slow printer has not read it; the Refresh after it times out and the port is closed
    // with the frame still on the line. The printer reads it later at the speed the line has
    // then: its own when that is the line's first speed (the program's close puts the first
    // speed back), else noise. The soak first waited a fixed second for the frame and
    // reported such uploads as arrived broken.
    void finishedFrameIsReadAfterThePortClosed_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("readRate");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("heardWhole");
        QTest::newRow("stall, printer at the line's first speed")
            << 38400 << 2500 << 0 << 231 << true;
        QTest::newRow("slow line, printer at the line's first speed")
            << 38400 << 0 << 120 << 65 << true;
        QTest::newRow("stall, printer at another speed") << 57600 << 2500 << 0 << 231 << false;
    }
    void finishedFrameIsReadAfterThePortClosed()
    {
        QFETCH(int, baud);
        QFETCH(int, stallMs);
        QFETCH(int, readRate);
        QFETCH(int, timeoutMs);
        QFETCH(bool, heardWhole);

        WindowFixture f(1, {baud});
        f.startUp();
        QTemporaryDir folder;
        f.s().upload.setProgramFolder(folder.path());
        f.setTimeout(timeoutMs);
        f.win().press(Control::AutoDetect);
        QVERIFY(f.s().port.isOpen());
        QCOMPARE(f.printer().currentLineSpeed(), baud);

        const QByteArray file = patternBytes(300);
        const QString path = writeFontFile(folder, "my.font.ttf", file);
        QVERIFY(!path.isEmpty());
        const QByteArray frame = fontFrame(file);

        sim::SimPrinter& p = f.printer();
        const std::size_t start = p.rawOnceRead();
        const std::size_t end = start + std::size_t(frame.size());
        if (stallMs > 0)
            p.stallFor(stallMs);
        if (readRate > 0)
            p.setReadRate(readRate);
        const int before = f.messageCount();
        dropFiles(f.win().widget(Control::FontDrop), {path});

        const QStringList lines = f.messagesFrom(before);
        QVERIFY2(lines.contains("> Font upload finished!"), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains("> Disconnected from COM1"), qPrintable(lines.join('\n')));
        QVERIFY(!f.s().port.isOpen());
        QVERIFY2(p.rawByteCount() < end, "the frame was read before the port closed");

        QVERIFY(p.waitForRawBytes(end, p.backlogMs() + 1000));
        const sim::SimPrinter::Hearing h = p.hearing(start, end);
        if (heardWhole) {
            QCOMPARE(h.heard, frame);
            QCOMPARE(h.noise, std::size_t(0));
            QCOMPARE(p.fonts().size(), 1);
        } else {
            QCOMPARE(h.heard, QByteArray());
            QCOMPARE(h.noise, std::size_t(frame.size()));
            QCOMPARE(p.fonts().size(), 0);
        }
    }

    // A frame logged as finished is the printer's, whatever the operator does next: a stalled
    // printer has read none of it when Disconnect (or Quit) closes the port during the pause
    // after the send, and still gets all of it, at the speed the line then has. The frames are
    // of one, of two and of many of the pieces a text goes out in. A slow printer given a frame
    // longer than the 4095 bytes a pseudo-terminal shows as waiting has the rest waiting behind
    // them, uncounted: the wait for it is reckoned from what it has not read of the frame (the
    // soak reckoned from what the line showed, and judged such a frame cut).
    void finishedFrameSurvivesTheClose_data()
    {
        QTest::addColumn<int>("fileBytes");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("readRate");
        QTest::newRow("one piece, Disconnect") << 300 << "disconnect" << 2500 << 0;
        QTest::newRow("two pieces, Disconnect") << 3046 << "disconnect" << 2500 << 0;
        QTest::newRow("two pieces, Quit") << 3046 << "quit" << 2500 << 0;
        QTest::newRow("five pieces, Disconnect") << 9000 << "disconnect" << 2500 << 0;
        QTest::newRow("five pieces to a slow line, Disconnect")
            << 9000 << "disconnect" << 0 << 2000;
    }
    void finishedFrameSurvivesTheClose()
    {
        QFETCH(int, fileBytes);
        QFETCH(QString, how);
        QFETCH(int, stallMs);
        QFETCH(int, readRate);
        WindowFixture f(1, {38400}); // the line's first speed: the close leaves it as it is
        f.startUp();
        QTemporaryDir folder;
        f.s().upload.setProgramFolder(folder.path());
        f.win().choosePort(1);
        f.win().choose(Control::BaudRate, QStringLiteral("38400"));
        QVERIFY(f.connectTo(1));

        const QByteArray file = patternBytes(fileBytes);
        const QString path = writeFontFile(folder, "mid.ttf", file);
        QVERIFY(!path.isEmpty());
        const QByteArray frame = fontFrame(file);

        sim::SimPrinter& p = f.printer();
        const std::size_t start = p.rawOnceRead();
        const std::size_t end = start + std::size_t(frame.size());
        if (stallMs > 0)
            p.stallFor(stallMs);
        if (readRate > 0)
            p.setReadRate(readRate);
        const int before = f.messageCount();
        bool closedInThePause = false;
        QTimer::singleShot(250, [&] {
            closedInThePause = f.messagesFrom(before).contains("> Font upload finished!");
            if (how == "quit") {
                f.platform.questionAnswers << true;
                f.win().press(Control::Quit);
            } else {
                f.win().press(Control::Disconnect);
            }
        });
        dropFiles(f.win().widget(Control::FontDrop), {path});
        QVERIFY(!f.s().port.isOpen());
        QVERIFY2(closedInThePause, qPrintable(f.messagesFrom(before).join('\n')));
        QVERIFY2(p.rawByteCount() < end, "the frame was read before the port closed");

        QVERIFY2(p.waitForRawBytes(end, p.backlogMs(end - p.rawByteCount()) + 1000),
                 qPrintable(QStringLiteral("%1 of %2 frame bytes read")
                                .arg(p.rawByteCount() - start)
                                .arg(frame.size())));
        QCOMPARE(p.hearing(start, end).heard, frame);
        QCOMPARE(p.fonts().values(), QList<QByteArray>{file});
    }

    // Autodetect asks before it closes an open port; answered No, it does nothing and the link
    // stays as the operator had it: lost afterwards, it is connected again when its device
    // comes back. (The soak took any click on an enabled Autodetect for a choice against the
    // reconnect, and called this one "not due".)
    void declinedAutodetectLeavesTheReconnectDue()
    {
        WindowFixture f(1, {115200});
        f.startUp();
        QVERIFY(f.win().choose(Control::BaudRate, "115200"));
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        const qsizetype asked = f.platform.questionsAsked.size();
        f.platform.questionAnswers = {false};
        f.win().press(Control::AutoDetect);
        QCOMPARE(f.platform.questionsAsked.size(), asked + 1);
        QVERIFY(f.s().port.isOpen());

        f.printer().hangUp();
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
        f.printer().reappear();
        QVERIFY(WindowFixture::waitFor([&] {
            return f.s().connection.reconnects() == 1 && f.s().port.isOpen() &&
                   f.s().actionDepth == 0 &&
                   f.win().caption(Control::ConnectionStatus) == "Connected";
        }));
        const QStringList lines = f.messagesFrom(before);
        QVERIFY2(lines.contains("> Reconnected on COM1"), qPrintable(lines.join('\n')));
        QVERIFY2(!lines.contains("> Autodetection started"), qPrintable(lines.join('\n')));
    }
};

QTEST_MAIN(SoakFindingsTest)
#include "tst_soakfindings.moc"
