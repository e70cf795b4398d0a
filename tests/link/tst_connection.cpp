// The connection lifecycle against the simulated printer: Connect and its failures from real
// conditions, the device vanishing, Disconnect, Refresh, Refresh System, the triage numbers,
// and one exchange at a time.
#include "link/linkconstants.h"
#include "link/lockedpty.h"
#include "link/scriptedreplies.h"
#include "support/windowfixture.h"

#include <QElapsedTimer>
#include <QSerialPort>

using namespace vorel;
using namespace vorel::test;

namespace {

// `status`: what the status says while not connected (a link that may come back is waited for).
bool notConnected(WindowFixture& f, const QString& status = QStringLiteral("Not connected"))
{
    // Checks both sides of a lost link: the port and the stored identity, and what the window
    // shows. The Connect button is left out, so tests that care about it check it themselves after
    // this call.
    const WindowDriver win = f.win();
    return !f.s().port.isOpen() && win.caption(Control::ConnectionStatus) == status &&
           win.caption(Control::CommSettings).isEmpty() &&
           win.caption(Control::SerialNumber).isEmpty() &&
           win.caption(Control::Firmware).isEmpty() && win.caption(Control::FreeMemory).isEmpty() &&
           !win.isEnabled(Control::Disconnect) && !win.isEnabled(Control::RefreshInfo) &&
           !win.isTabEnabled(Tab::Communication) && !win.isTabEnabled(Tab::FontsLogos) &&
           !win.isTabEnabled(Tab::Advanced) && int(win.tab()) == 0 &&
           !f.s().identity.freeMemory.has_value() && f.s().identity.firmwareModel.isEmpty() &&
           f.s().identity.firmwareRevision.isEmpty();
}

// The commands that read the printer's information, in the order they are sent. Tests build their
// expected traffic from this list: Connect is S2 followed by these three, and Refresh is these
// three, S2, then these three again.
const QStringList kGather = {"SN", "S2", "S7"};

} // namespace

// Each test builds its own WindowFixture, so no port, window or printer state passes from one to
// the next. Most take messageCount() just before the action and compare messagesFrom(before),
// which keeps the start-up lines out of the expected list.
class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    // Follows one successful Connect through to its messages, the commands the printer received,
    // the captions and the enabled controls.
    void connectToAnsweringPrinter()
    {
        WindowFixture f(1, {9600});
        f.startUp();
        f.win().choose(Control::BaudRate, QStringLiteral("9600"));
        // Leaves the first tab before connecting, so that the check on the current tab below can
        // tell "unchanged" from "reset to the first".
        f.win().showTab(Tab::About);
        const int before = f.messageCount();
        QVERIFY(f.connectTo(1));
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Connected on COM1", "> Gathering BOCA settings..."}));
        // Four commands in all: the S2 that verifies the link, then SN, S2 and S7 for the
        // captions. S2 therefore appears twice.
        QCOMPARE(f.printer().commands(), QStringList{"S2"} + kGather);
        const WindowDriver win = f.win();
        QCOMPARE(win.caption(Control::CommSettings), QString("9600,N,8,1 (COM1)"));
        QCOMPARE(win.caption(Control::ConnectionStatus), QString("Connected"));
        // The carriage return that ends the printer's answer stays in the caption, so it belongs
        // in the expected text.
        QCOMPARE(win.caption(Control::SerialNumber), QString("BX123456\r"));
        QCOMPARE(win.caption(Control::Firmware), QString("FGL-42 (G10)"));
        QCOMPARE(win.caption(Control::FreeMemory), QString("1024 KiB"));
        QVERIFY(!win.isEnabled(Control::Connect));
        QVERIFY(win.isEnabled(Control::Disconnect));
        QVERIFY(win.isEnabled(Control::RefreshInfo));
        QVERIFY(win.isTabEnabled(Tab::Communication) && win.isTabEnabled(Tab::Advanced));
        QCOMPARE(win.tab(), Tab::About); // "on" leaves the current tab
        // The exchange must be over by the time Connect returns; a busy flag left set would make
        // later actions refuse to run.
        QCOMPARE(f.s().exchange.busy(), false);
        QCOMPARE(settingsText(f.s().port.settings()), QString("9600,N,8,1"));
    }

    // The operator's choices reach the port as settings, and come back as the caption (a
    // pseudo-terminal carries no parity and no 7-bit characters; the port skips those there).
    // A setting the system cannot make is refused with a line that says so, nothing opened.
    void chosenLineSettings_data()
    {
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("dataBits");
        QTest::addColumn<QString>("stopBits");
        QTest::addColumn<int>("portParity");
        QTest::addColumn<int>("portDataBits");
        QTest::addColumn<int>("portStopBits");
        QTest::addColumn<QString>("outcome"); // the caption, or the line of a refusal
        QTest::newRow("E,7,2") << "E"
                               << "7"
                               << "2" << int(SerialDevice::EvenParity) << int(SerialDevice::Data7)
                               << int(SerialDevice::TwoStop) << "115200,E,7,2 (COM1)";
        QTest::newRow("O,8,1") << "O"
                               << "8"
                               << "1" << int(SerialDevice::OddParity) << int(SerialDevice::Data8)
                               << int(SerialDevice::OneStop) << "115200,O,8,1 (COM1)";
#ifdef Q_OS_UNIX
        // On Unix this row expects a refusal. Its outcome begins with "!! ", and that prefix is
        // what sends the test body down its refusal branch.
        QTest::newRow("N,8,1.5") << "N"
                                 << "8"
                                 << "1.5" << int(SerialDevice::NoParity) << int(SerialDevice::Data8)
                                 << int(SerialDevice::OneAndHalfStop)
                                 << "!! MSCOMM32 error 1.5 stop bits are not available on this "
                                    "system (choose 1 or 2) catched.";
#else
        // Elsewhere the same choice is expected to connect, so the outcome is a caption and the
        // row takes the ordinary branch.
        QTest::newRow("N,8,1.5") << "N"
                                 << "8"
                                 << "1.5" << int(SerialDevice::NoParity) << int(SerialDevice::Data8)
                                 << int(SerialDevice::OneAndHalfStop) << "115200,N,8,1.5 (COM1)";
#endif
    }
    void chosenLineSettings()
    {
        QFETCH(QString, parity);
        QFETCH(QString, dataBits);
        QFETCH(QString, stopBits);
        QFETCH(int, portParity);
        QFETCH(int, portDataBits);
        QFETCH(int, portStopBits);
        QFETCH(QString, outcome);
        WindowFixture f(1);
        f.startUp();
        const WindowDriver win = f.win();
        // The choices are made while the port is closed; Connect then carries them to the port.
        win.choose(Control::Parity, parity);
        win.choose(Control::DataBits, dataBits);
        win.choose(Control::StopBits, stopBits);
        const int before = f.messageCount();
        const bool connected = f.connectTo(1);
        // Only a refusal has an outcome that starts with "!! "; captions start with the baud rate.
        if (outcome.startsWith("!! ")) {
            QVERIFY(!connected);
            QVERIFY(!f.s().port.isOpen());
            // The refused value is still the chosen one in the state: a failed Connect does not
            // put the stop bits back to another value.
            QCOMPARE(int(f.s().state.settings.stopBits), portStopBits);
            QCOMPARE(f.messagesFrom(before), QStringList{outcome});
            QCOMPARE(f.printer().commands(), QStringList());
            return;
        }
        // The settings are compared before `connected` is verified, so a wrong setting fails with
        // its two values instead of a bare "not connected".
        const LineSettings chosen = f.s().port.settings();
        QCOMPARE(int(chosen.parity), portParity);
        QCOMPARE(int(chosen.dataBits), portDataBits);
        QCOMPARE(int(chosen.stopBits), portStopBits);
        // No rate is chosen in this test, so 115200 is what the window starts with.
        QCOMPARE(chosen.baudRate, 115200);
        QCOMPARE(f.s().state.settings.stopBits, chosen.stopBits);
        QVERIFY(connected);
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Connected on COM1", "> Gathering BOCA settings..."}));
        QCOMPARE(win.caption(Control::CommSettings), outcome);
        QCOMPARE(f.printer().commands(), QStringList{"S2"} + kGather);
    }

    // A printer that never answers makes Connect fail after the timeout, with the port closed
    // again and the window ready for another try.
    void connectToSilentPrinter()
    {
        WindowFixture f(1);
        f.startUp();
        f.printer().setSilent(true);
        f.setTimeout(150);
        const int before = f.messageCount();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!f.connectTo(1));
        // The lower bound shows that Connect really waited for an answer. It sits 10 ms under the
        // 150 ms timeout because a timer may fire slightly early.
        QVERIFY(clock.elapsed() >= 140);
        // The order matters: the link is closed first and the timeout reported after it. There is
        // no "Connected" line, since the verification did not succeed.
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Disconnected from COM1", "!! Timeout on COM1 @115200bps"}));
        QVERIFY(notConnected(f));
        QVERIFY(f.win().isEnabled(Control::Connect));
        QVERIFY(f.win().isEnabled(Control::AutoDetect));
    }

    // The printer answers a timed-out Connect after the port was closed; the pseudo-terminal
    // keeps that answer. The next Connect must not read it as the answer to its own <S2>, or
    // every caption after it would show the answer before its own.
    void lateAnswerIsNotReadAfterTheNextOpen()
    {
        // 38400 bps is also the speed a pseudo-terminal starts at, and the port puts it back
        // on close: so the printer's late answer goes out at its own speed.
        WindowFixture f(1, {38400});
        f.startUp();
        f.win().choose(Control::BaudRate, QStringLiteral("38400"));
        // The delay must exceed the timeout: Connect gives up after 100 ms and closes the port,
        // and the answer follows some 200 ms later.
        f.printer().setReplyDelayMs(300);
        f.setTimeout(100);
        QVERIFY(!f.connectTo(1));
        QVERIFY(notConnected(f));
        // The answer goes out while the port is closed (due 300 ms after the <S2>).
        QTest::qWait(800);
        // The second Connect gets prompt answers and a long timeout, so bytes left over from the
        // first are the one thing that could upset it.
        f.printer().setReplyDelayMs(0);
        f.setTimeout(2000);
        QVERIFY(f.connectTo(1));
        // These captions reveal a stale answer. If the old S2 reply were taken for the
        // verification, the verification's own reply would be read for SN, the SN reply for S2 and
        // the S2 reply for S7, each one place late.
        QCOMPARE(f.win().caption(Control::SerialNumber), QString("BX123456\r"));
        QCOMPARE(f.win().caption(Control::Firmware), QString("FGL-42 (G10)"));
        QCOMPARE(f.win().caption(Control::FreeMemory), QString("1024 KiB"));
    }

    void connectToPortHeldByAnotherProgram()
    {
        // Declared first so that it outlives the fixture and the other port: the lock file has to
        // be found while Connect looks for the holder.
        MachineLockFolders qtsLocks;
        WindowFixture f(1);
        f.startUp();
        // The "other program" is this test process itself, which is why the expected line names
        // tst_connection and this application's PID.
        QSerialPort other(f.printer().linkPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        const int before = f.messageCount();
        QVERIFY(!f.connectTo(1));
        // The usual line, then the holder that the other port's lock file names.
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"!! COM1 already open!",
                              QStringLiteral("!! COM1 (%1) is in use by tst_connection (PID %2)")
                                  .arg(f.printer().linkPath())
                                  .arg(QCoreApplication::applicationPid())}));
        QVERIFY(notConnected(f));
        QVERIFY(f.win().isEnabled(Control::Connect));
        // A port that could not be opened must not have carried a single command to the printer.
        QVERIFY(f.printer().commands().isEmpty());
    }

    void connectToPortWithoutDevice()
    {
        WindowFixture f(1);
        // Port 1 leads to the simulated printer and port 2 to a path with no device behind it, so
        // the scan lists one port.
        f.setPorts(QStringLiteral("1=%1,2=%2").arg(f.printer().linkPath(), f.missingDevice()));
        f.startUp();
        QCOMPARE(f.win().count(Control::Port), 1);
        // The scan left COM2 out, so it is added by hand, with 2 as its item data, to let the
        // operator's choice fall on a port that does not exist.
        f.win().list(Control::Port)->addItem(QStringLiteral("COM2"), 2);
        const int before = f.messageCount();
        QVERIFY(!f.connectTo(2));
        QCOMPARE(f.messagesFrom(before), QStringList{"!! Non existing COM2!"});
        QVERIFY(notConnected(f));
        // The failed choice is kept as the current port number instead of falling back to COM1.
        QCOMPARE(f.s().state.settings.commPort, 2);
    }

    // A device listed by a lenient scan but not open: the verification cannot talk to it,
    // and the window stays not connected with one message.
    void connectToPortGiving8012()
    {
        // Declared before the fixture, so the master side stays open, and the slave node in place,
        // until the window and its port are gone.
        LockedPty locked;
        WindowFixture f(1);
        f.setPorts("2=" + locked.slave());
        f.startUp();
        // The port is listed even though it cannot be opened, so the failure has to come from
        // Connect.
        QCOMPARE(f.win().count(Control::Port), 1);
        f.setTimeout(300);
        const int before = f.messageCount();
        QVERIFY(!f.connectTo(2));
        const QStringList lines = f.messagesFrom(before);
        QCOMPARE(lines.size(), 1);
        // Only the two ends of the line are compared, as the middle carries the error text itself.
        QVERIFY2(lines[0].startsWith("!! MSCOMM32 error ") && lines[0].endsWith(" catched."),
                 qPrintable(lines[0]));
        QVERIFY(notConnected(f));
        QVERIFY(f.win().isEnabled(Control::Connect));
        // 400 ms is longer than the 300 ms timeout, so a tick still pending from the failed
        // verification would have come by now.
        QTest::qWait(400); // the verification's timer ticks and writes nothing
        QCOMPARE(f.messageCount(), before + 1);
    }

    void disconnect()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        f.win().press(Control::Disconnect);
        QCOMPARE(f.messagesFrom(before), QStringList{"> Disconnected from COM1"});
        QVERIFY(notConnected(f));
        QVERIFY(f.win().isEnabled(Control::Connect));
        // The last link is kept.
        QCOMPARE(settingsText(f.s().state.settings), QString("115200,N,8,1"));
        QCOMPARE(f.s().state.settings.commPort, 1);
        // Closing a closed link does nothing.
        f.s().connection.closeConnection();
        // The list is taken from the same `before`, so it would show a second "Disconnected" line
        // if the second close had written one.
        QCOMPARE(f.messagesFrom(before), QStringList{"> Disconnected from COM1"});
    }

    // The cable pulled while idle, or while an exchange waits: the window ends not connected,
    // the port closed and the list rebuilt, without waiting for the timeout.
    void deviceVanishes_data()
    {
        QTest::addColumn<bool>("midExchange");
        QTest::newRow("idle") << false;
        QTest::newRow("in the middle of an exchange") << true;
    }
    void deviceVanishes()
    {
        QFETCH(bool, midExchange);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        // The timeout is longer than the 3000 ms allowed below, so the test passes only if the
        // lost device itself ends the link.
        f.setTimeout(5000);
        const int before = f.messageCount();
        QElapsedTimer clock;
        clock.start();
        if (midExchange) {
            f.printer().setSilent(true);
            // The hang-up is scheduled beforehand because press() does not return while the
            // exchange waits; the timer fires in the event loop that runs during the wait.
            QTimer::singleShot(100, [&] { f.printer().hangUp(); });
            f.win().press(Control::RefreshInfo);
        } else {
            f.printer().hangUp();
        }
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }, 3000));
        // Gives the steps that follow the closing of the port, such as rebuilding the list, time
        // to write their lines.
        QTest::qWait(50);
        QVERIFY(clock.elapsed() < 3000);
        QStringList expected = {"!! Error reading from COM1", "> Disconnected from COM1",
                                "> Refreshing commport list...",
                                "!! No commport found on your machine!"};
        // Refresh writes its own line before the device goes, so this case has one more line at
        // the front.
        if (midExchange)
            expected.prepend("> Gathering BOCA settings...");
        QCOMPARE(f.messagesFrom(before), expected);
        // The link lost with its device is waited for.
        QVERIFY(notConnected(f, QString::fromUtf8("Waiting for COM1…")));
        QCOMPARE(f.win().count(Control::Port), 0);
        // A depth other than zero would mean that the interrupted action never unwound, and later
        // actions could be taken for nested ones.
        QCOMPARE(f.s().actionDepth, 0);
        // The printer comes back: Refresh System finds it and Connect works again.
        f.printer().setSilent(false);
        // The device has to exist again before the scan below, which puts the port back into the
        // list that Connect chooses from.
        f.printer().reappear();
        f.s().connection.refreshSystem(link::kDefaultMaxPort, false);
        QVERIFY(f.connectTo(1));
    }

    // The device vanishes after the verification, while the information is read: never
    // "Connected" on a dead port.
    void deviceVanishesWhileConnecting()
    {
        WindowFixture f(1);
        f.startUp();
        f.setTimeout(5000);
        QTimer watch;
        // Polls from the event loop that runs while Connect waits. Seeing SN proves that the
        // verification is over, so the hang-up falls in the reading of the information.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (f.printer().commands().contains("SN")) {
                // Stopped before the hang-up, since SN stays in the command list and the next tick
                // would hang up again.
                watch.stop();
                f.printer().hangUp();
            }
        });
        watch.start(1);
        f.printer().setSilent(false);
        f.printer().setReplyDelayMs(50); // the <SN> answer is not yet out when the line goes
        const int before = f.messageCount();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!f.connectTo(1));
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Connected on COM1", "> Gathering BOCA settings...",
                              "!! Error reading from COM1", "> Disconnected from COM1",
                              "> Refreshing commport list...",
                              "!! No commport found on your machine!"}));
        // The status is the plain "Not connected", not "Waiting for COM1…" as in deviceVanishes:
        // this Connect never completed, so there is no established link to wait for.
        QVERIFY(notConnected(f));
    }

    void refreshMakesSevenExchanges()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        // Drops the four commands of Connect, so that the list below holds those of Refresh alone.
        f.printer().clearReceived();
        const int before = f.messageCount();
        f.win().press(Control::RefreshInfo);
        // Seven is 3 + 1 + 3: the information is read, the link verified with S2, and the
        // information read again.
        QCOMPARE(f.printer().commands(), kGather + QStringList{"S2"} + kGather);
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Gathering BOCA settings...", "> Connected on COM1",
                              "> Gathering BOCA settings..."}));
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
        QCOMPARE(f.win().caption(Control::FreeMemory), QString("1024 KiB"));
    }

    void refreshWhoseVerificationTimesOut()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.setTimeout(150);
        const int before = f.messageCount();
        {
            // The first three replies answer SN, S2 and S7; the null one leaves the verifying S2
            // unanswered, so the timeout strikes there. The block ends the script right after the
            // press, and its destructor lets the printer speak again.
            ScriptedReplies script(
                f.printer(), {"SN# BX1\r", "STATUS 000000000042G10\r", "00100000", QByteArray()});
            f.win().press(Control::RefreshInfo);
        }
        // The second "Gathering" line is absent: a failed verification stops Refresh before the
        // information is read again.
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Gathering BOCA settings...", "> Disconnected from COM1",
                              "!! Timeout on COM1 @115200bps"}));
        QVERIFY(notConnected(f));
    }

    void refreshSystemWhileConnected_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void refreshSystemWhileConnected()
    {
        QFETCH(bool, answer);
        WindowFixture f(1);
        // The printer sits on port 3 here, so the question and the messages must take the number
        // from the link.
        f.setPorts("3=" + f.printer().linkPath());
        f.startUp();
        QVERIFY(f.connectTo(3));
        const int before = f.messageCount();
        // The answer is queued before the mouse action because the question is asked, and
        // answered, inside that call.
        f.platform.questionAnswers = {answer};
        f.s().connection.refreshSystemMouseUp(0);
        QCOMPARE(f.platform.questionsAsked,
                 QStringList{"Warning!|This will end the connection on COM3.\r\nContinue?"});
        if (answer) {
            QCOMPARE(f.messagesFrom(before),
                     QStringList({"> Disconnected from COM3", "> Refreshing commport list...",
                                  "< COM3 found!"}));
            // The operator ended this link, so the status is the plain "Not connected" and nothing
            // is waited for, although the scan found the port again.
            QVERIFY(notConnected(f));
        } else {
            QCOMPARE(f.messagesFrom(before), QStringList{});
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
            QVERIFY(f.s().port.isOpen());
            QCOMPARE(f.win().count(Control::Port), 1);
        }
    }

    void triageNumbers_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("staysConnected");
        // The printer is still present in this test, so the rescan ends with "found!", where
        // deviceVanishes ends with no port at all.
        const QStringList lost = {"!! Error reading from COM1", "> Disconnected from COM1",
                                  "> Refreshing commport list...", "< COM1 found!"};
        QTest::newRow("8020") << 8020 << lost << false;
        QTest::newRow("8021") << 8021 << lost << false;
        QTest::newRow("8002") << 8002 << QStringList{"!! Non existing COM1!"} << true;
        QTest::newRow("8005") << 8005 << QStringList{"!! COM1 already open!"} << true;
        // A number without a line of its own falls back to the general message, which quotes the
        // text passed in; the rows above do not show that text.
        QTest::newRow("other") << 8099 << QStringList{"!! MSCOMM32 error Overrun catched."} << true;
    }
    void triageNumbers()
    {
        QFETCH(int, number);
        QFETCH(QStringList, lines);
        QFETCH(bool, staysConnected);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        // The number is handed straight to the handler, so each case is tested without having to
        // provoke a real fault on the port.
        const int result = f.s().printerSession.handleCommResult(number, QStringLiteral("Overrun"));
        QVERIFY(result != PrinterSession::kVerifyTimedOut);
        QCOMPARE(f.messagesFrom(before), lines);
        QCOMPARE(f.s().port.isOpen(), staysConnected);
        // A read or write error may be a device that went: its link is waited for.
        if (!staysConnected)
            QVERIFY(notConnected(f, QString::fromUtf8("Waiting for COM1…")));
    }

    // While an exchange waits, operator actions that would start another are refused; the
    // tick still ends the waiting one.
    void oneExchangeAtATime()
    {
        WindowFixture f(1);
        f.startUp();
        f.printer().setSilent(true);
        f.setTimeout(400);
        const int before = f.messageCount();
        // Starts at -1, so the comparison with 0 at the end also fails if the timer's function
        // never ran.
        int during = -1;
        // Runs 100 ms into the 400 ms wait, from the event loop inside the first Connect. `during`
        // first holds the message count, then the number of lines these presses added.
        QTimer::singleShot(100, [&] {
            during = f.messageCount();
            f.win().press(Control::Connect);
            QTest::mousePress(f.win().widget(Control::RefreshSystem), Qt::LeftButton);
            QTest::mouseRelease(f.win().widget(Control::RefreshSystem), Qt::LeftButton);
            during = f.messageCount() - during;
        });
        QElapsedTimer clock;
        clock.start();
        f.win().press(Control::Connect);
        const qint64 took = clock.elapsed();
        // The lower bound allows for a timer that fires a little early; the upper one shows that
        // the refused presses did not stop the timeout from ending the wait.
        QVERIFY2(took >= 380 && took < 1500, qPrintable(QString::number(took)));
        // Connect clicked again and Refresh System did nothing: no second exchange, no question.
        QCOMPARE(f.printer().commands(), QStringList{"S2"});
        QVERIFY(f.platform.questionsAsked.isEmpty());
        QCOMPARE(during, 0);
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Disconnected from COM1", "!! Timeout on COM1 @115200bps"}));
    }

    void connectedActionsRefusedDuringAnExchange()
    {
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.printer().clearReceived();
        f.printer().setSilent(true);
        f.setTimeout(200);
        // Gives Send and Send Repeated something to send, so that an empty command cannot be the
        // reason they do nothing.
        f.win().type(Control::Command, QStringLiteral("<S1>"));
        const int before = f.messageCount();
        bool stillOpen = false;
        int linesDuring = -1;
        // Fires 60 ms into a 200 ms timeout, while Refresh is still waiting for its first answer.
        QTimer::singleShot(60, [&] {
            const int n = f.messageCount();
            f.win().press(Control::RefreshInfo);
            f.win().press(Control::Send);
            f.win().press(Control::SendRepeated);
            f.win().press(Control::ClearMemory);
            f.win().press(Control::AutoDetect);
            // Recorded here because the port is closed by the time Refresh returns; a check made
            // afterwards could not tell whether Auto Detect had closed it.
            stillOpen = f.s().port.isOpen();
            linesDuring = f.messageCount() - n;
        });
        f.win().press(Control::RefreshInfo);
        QVERIFY(stillOpen);
        QCOMPARE(linesDuring, 0);
        QVERIFY(f.platform.questionsAsked.isEmpty());
        QVERIFY(f.platform.inputsAsked.isEmpty());
        // The silent printer still receives all three gathering commands: their missing answers do
        // not end the link. The unanswered S2 after them does, which is why one timeout line is
        // expected and not four.
        QCOMPARE(f.printer().commands(), kGather + QStringList{"S2"});
        QCOMPARE(f.messagesFrom(before),
                 QStringList({"> Gathering BOCA settings...", "> Disconnected from COM1",
                              "!! Timeout on COM1 @115200bps"}));
    }
};

// Supplies main() with the application object that the widgets, timers and event loops of these
// tests need.
QTEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
