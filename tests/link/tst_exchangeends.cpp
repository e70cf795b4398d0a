// Every way an exchange can end leaves the program as a normal end does: Timer1 stopped,
// nothing armed, exchangeBusy False, the hourglass and the operator's actions released. The
// proof is what a technician would see next: a Connect to a silent printer waits one whole
// timeout, and a status byte from an answering printer is logged again.
#include "link/lockedpty.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <stdexcept>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr int kTimeoutMs = 400;
constexpr int kEndAfterMs = 120; // how far into a wait the end comes

enum class End {
    Reply,
    Timeout,
    DisconnectDuringRefresh,
    DisconnectDuringSend,
    QuitDuringRefresh,
    OpenFails8012,
    DeviceVanishesDuringQuery,
    DeviceVanishesDuringSend,
    DeviceLostWhileIdle,
    ExceptionDuringQuery,
};

// A tap on the port that fails the first time it is shown received bytes (a recorder that
// runs out of memory, say): an exception that is not a port error, inside an exchange.
class FailingTap : public WireTap {
public:
    void sent(QByteArrayView, int, int) override {}
    void received(QByteArrayView, int, int) override
    {
        if (!failed) {
            failed = true;
            throw std::runtime_error("the tap failed");
        }
    }
    void closed(int) override {}
    bool failed = false;
};

// COM1 answers, COM2 is silent, COM3 is a device that does not open.
struct Ends {
    Ends()
    {
        f.setPorts(QStringLiteral("1=%1,2=%2,3=%3")
                       .arg(f.printer(0).linkPath(), f.printer(1).linkPath(), locked.slave()));
        f.printer(1).setSilent(true);
        f.startUp();
        f.setTimeout(kTimeoutMs);
    }
    void choose(int port)
    {
        f.win().list(Control::Port)->setCurrentIndex(f.win().list(Control::Port)->findData(port));
    }
    void later(int ms, std::function<void()> what) { QTimer::singleShot(ms, std::move(what)); }
    // A console text far larger than a pseudo-terminal swallows, for a printer that reads
    // nothing: the send waits for it.
    void startStalledSend()
    {
        f.printer(0).stallFor(60000);
        f.win().type(Control::Command, QString(100000, QChar('z')));
        f.win().press(Control::Send);
    }

    LockedPty locked;
    WindowFixture f{2};
};

} // namespace

// The waits the operator may end, and how the window is brought to each.
enum class Wait {
    ConnectCheck,
    Refresh,
    RefreshAfterSend,
    RefreshAfterMultisend,
    PauseAfterUpload,
    RefreshAfterUpload,
    RefreshAfterMemoryCommand,
    Send,
};

Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Wait)

class ExchangeEndsTest : public QObject {
    Q_OBJECT
private slots:
    void everyEndLeavesNothingBehind_data()
    {
        QTest::addColumn<End>("end");
        QTest::newRow("a reply") << End::Reply;
        QTest::newRow("the timeout") << End::Timeout;
        QTest::newRow("Disconnect during a Refresh") << End::DisconnectDuringRefresh;
        QTest::newRow("Disconnect during a send") << End::DisconnectDuringSend;
        QTest::newRow("Quit during a Refresh") << End::QuitDuringRefresh;
        QTest::newRow("an open that fails with 8012") << End::OpenFails8012;
        QTest::newRow("a read error: the device vanishes during a query")
            << End::DeviceVanishesDuringQuery;
        QTest::newRow("a write error: the device vanishes during a send")
            << End::DeviceVanishesDuringSend;
        QTest::newRow("a device lost while idle") << End::DeviceLostWhileIdle;
        QTest::newRow("an exception that is no port error") << End::ExceptionDuringQuery;
    }
    void everyEndLeavesNothingBehind()
    {
        QFETCH(End, end);
        Ends t;
        WindowFixture& f = t.f;
        if (end != End::OpenFails8012)
            QVERIFY(f.connectTo(1));

        FailingTap failing;
        switch (end) {
        case End::Reply:
            f.win().press(Control::RefreshInfo);
            break;
        case End::Timeout:
            f.printer(0).setSilent(true);
            f.win().press(Control::RefreshInfo);
            break;
        case End::DisconnectDuringRefresh:
            f.printer(0).setSilent(true);
            t.later(kEndAfterMs, [&] { f.win().press(Control::Disconnect); });
            f.win().press(Control::RefreshInfo);
            break;
        case End::DisconnectDuringSend:
            t.later(kEndAfterMs, [&] { f.win().press(Control::Disconnect); });
            t.startStalledSend();
            break;
        case End::QuitDuringRefresh:
            f.printer(0).setSilent(true);
            f.platform.questionAnswers = {true};
            t.later(kEndAfterMs, [&] { f.window->quit(); });
            f.win().press(Control::RefreshInfo);
            QVERIFY(f.platform.exited);
            break;
        case End::OpenFails8012:
            f.s().portList.scanCommPorts(16, true); // lists the device that does not open
            t.choose(3);
            f.win().press(Control::Connect);
            QVERIFY(f.messages().last().startsWith("!! MSCOMM32 error "));
            break;
        case End::DeviceVanishesDuringQuery:
            f.printer(0).setSilent(true);
            t.later(kEndAfterMs, [&] { f.printer(0).hangUp(); });
            f.win().press(Control::RefreshInfo);
            break;
        case End::DeviceVanishesDuringSend:
            t.later(kEndAfterMs, [&] { f.printer(0).hangUp(); });
            t.startStalledSend();
            break;
        case End::DeviceLostWhileIdle:
            f.printer(0).hangUp();
            QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
            break;
        case End::ExceptionDuringQuery:
            f.s().port.setWireTap(&failing);
            // The action ends there and says so; the failure does not escape the click.
            f.win().press(Control::RefreshInfo);
            f.s().port.setWireTap(&f.s().recorderTap);
            QVERIFY(failing.failed);
            QVERIFY(f.messages().contains("!! MSCOMM32 error the tap failed catched."));
            break;
        }
        // The end is over once control is back here; nothing of it may be left running.
        // Everything left behind is named at once.
        QStringList left;
        const Exchange& exchange = f.s().exchange;
        if (exchange.busy())
            left << "exchangeBusy True";
        if (exchange.timerArmed())
            left << "timerArmed True";
        if (f.s().timer1.isActive())
            left << "Timer1 running";
        if (f.platform.hourglassDepth != 0)
            left << QStringLiteral("hourglass depth %1").arg(f.platform.hourglassDepth);
        if (f.s().actionDepth != 0)
            left << QStringLiteral("actions held (%1)").arg(f.s().actionDepth);

        // At once, as an operator would: a Connect to the silent printer gets its whole time.
        f.s().connection.closeConnection();
        f.printer(0).stallFor(0);
        f.printer(0).setSilent(false);
        t.choose(2);
        QElapsedTimer clock;
        clock.start();
        f.s().printerSession.connectPort();
        const qint64 waited = clock.elapsed();
        if (waited < kTimeoutMs - 5)
            left << QStringLiteral("the next check waited %1 ms").arg(waited);
        f.s().connection.closeConnection();

        // And an answering printer's status byte is heard again (a vanished one back first).
        if (f.printer(0).devicePath().isEmpty()) {
            f.printer(0).reappear();
            f.s().portList.scanCommPorts(16, false);
        }
        t.choose(1);
        f.s().printerSession.connectPort();
        if (!f.s().port.isOpen()) {
            left << "COM1 did not connect again";
        } else {
            const int before = f.messageCount();
            f.printer(0).sendStatus(QByteArray("\x11"));
            WindowFixture::waitFor([&] { return f.messageCount() > before; }, 2000);
            if (f.messagesFrom(before) != QStringList{"<< BOCA READY (17)"})
                left << "status byte not logged: " + f.messagesFrom(before).join('|');
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join("; ")));
    }

    // Disconnect and Quit end every wait for the printer at once: the port is closed (by
    // closeConnection for Disconnect, with its line), the rest of the operation is skipped
    // and nothing is logged or shown as though the printer had answered. The hourglass shows
    // while the operator waits. The end comes `endAfterMs` into the wait, which begins with
    // the press or, after a send, an upload or a memory command, with the log line named.
    void operatorEndsEveryWait_data()
    {
        QTest::addColumn<Wait>("wait");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("waitBegins"); // the line that begins the wait; "": the press
        QTest::addColumn<int>("endAfterMs");
        QTest::addColumn<QStringList>("lines"); // the log from the operation's start
        const QString gathering = QStringLiteral("> Gathering BOCA settings...");
        const QString gone = QStringLiteral("> Disconnected from COM1");
        const QString finished = QStringLiteral("> Font upload finished!");
        const QStringList upload = {"> Uploading font (0KiB)...", finished};
        QTest::newRow("Connect's check, Disconnect")
            << Wait::ConnectCheck << false << QString() << 150 << QStringList{gone};
        QTest::newRow("Connect's check, Quit")
            << Wait::ConnectCheck << true << QString() << 150 << QStringList{};
        QTest::newRow("Refresh, Disconnect")
            << Wait::Refresh << false << QString() << 150 << QStringList{gathering, gone};
        QTest::newRow("Refresh, Quit")
            << Wait::Refresh << true << QString() << 150 << QStringList{gathering};
        QTest::newRow("the Refresh after a console delete")
            << Wait::RefreshAfterSend << false << gathering << 150
            << QStringList{"> Sent <DF5>", gathering, gone};
        QTest::newRow("the Refresh after Multisending a delete")
            << Wait::RefreshAfterMultisend << false << gathering << 150
            << QStringList{"> Sending command 1times...", "> Sent <DF5> 1 times", gathering, gone};
        QTest::newRow("the pause after an upload")
            << Wait::PauseAfterUpload << false << finished << 200 << upload + QStringList{gone};
        QTest::newRow("the Refresh after an upload")
            << Wait::RefreshAfterUpload << false << gathering << 150
            << upload + QStringList{gathering, gone};
        QTest::newRow("the Refresh after a memory command")
            << Wait::RefreshAfterMemoryCommand << false << gathering << 150
            << QStringList{"> Memory cleared!", gathering, gone};
        QTest::newRow("a send, Disconnect")
            << Wait::Send << false << QString() << 150 << QStringList{gone};
        QTest::newRow("a send, Quit") << Wait::Send << true << QString() << 150 << QStringList{};
    }
    void operatorEndsEveryWait()
    {
        QFETCH(Wait, wait);
        QFETCH(bool, quit);
        QFETCH(QString, waitBegins);
        QFETCH(int, endAfterMs);
        QFETCH(QStringList, lines);
        Ends t;
        WindowFixture& f = t.f;
        constexpr int kLongTimeoutMs = 3000;
        f.setTimeout(kLongTimeoutMs);
        const QString font = QDir(f.folder()).filePath(QStringLiteral("tiny.ttf"));
        {
            QFile file(font);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("TTF") == 3);
        }
        f.s().upload.setProgramFolder(f.folder());
        if (wait != Wait::ConnectCheck)
            QVERIFY(f.connectTo(1));
        const QString serial = f.win().caption(Control::SerialNumber);
        f.printer(0).setSilent(true);
        f.printer(0).clearReceived();
        f.platform.questionAnswers = {true};
        f.platform.inputAnswers = {QStringLiteral("1")};

        int hourglass = -1;
        QElapsedTimer clock;
        qint64 endedAt = -1;
        const int before = f.messageCount();
        // Timed from the wait's beginning, not from before the press: a loaded machine may
        // take longer over the send or the upload before it.
        const WhenReached end(
            [&] { return waitBegins.isEmpty() || f.messagesFrom(before).contains(waitBegins); },
            endAfterMs,
            [&] {
                hourglass = f.platform.hourglassDepth;
                endedAt = clock.elapsed();
                if (quit)
                    f.window->quit();
                else
                    f.win().press(Control::Disconnect);
            });
        clock.start();
        switch (wait) {
        case Wait::ConnectCheck:
            t.choose(1);
            f.win().press(Control::Connect);
            break;
        case Wait::Refresh:
            f.win().press(Control::RefreshInfo);
            break;
        case Wait::RefreshAfterSend:
            f.win().type(Control::Command, QStringLiteral("<DF5>"));
            f.win().press(Control::Send);
            break;
        case Wait::RefreshAfterMultisend:
            f.win().type(Control::Command, QStringLiteral("<DF5>"));
            f.win().press(Control::SendRepeated);
            break;
        case Wait::PauseAfterUpload:
        case Wait::RefreshAfterUpload:
            dropFiles(f.win().widget(Control::FontDrop), {font});
            break;
        case Wait::RefreshAfterMemoryCommand:
            f.win().press(Control::ClearMemory);
            break;
        case Wait::Send:
            t.startStalledSend();
            break;
        }
        const qint64 endedInside = endedAt;
        const qint64 took = clock.elapsed() - endedAt;
        QTest::qWait(100); // nothing more comes later either

        QVERIFY2(endedInside >= 0, "the wait was over before the operator ended it");
        QVERIFY2(took < 700,
                 qPrintable(QStringLiteral("ended %1 ms after the operator").arg(took)));
        QCOMPARE(f.messagesFrom(before), lines);
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.platform.exited, quit);
        QVERIFY2(hourglass > 0, "no hourglass while the operator waited");
        QCOMPARE(f.platform.hourglassDepth, 0);
        QCOMPARE(f.s().actionDepth, 0);
        if (!quit) {
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QStringLiteral("Not connected"));
            QCOMPARE(f.win().caption(Control::SerialNumber), QString());
            QVERIFY(f.win().isEnabled(Control::Connect));
        } else if (wait != Wait::ConnectCheck) {
            QCOMPARE(f.win().caption(Control::SerialNumber), serial); // nothing shown as answered
        }
    }
};

QTEST_MAIN(ExchangeEndsTest)
#include "tst_exchangeends.moc"
