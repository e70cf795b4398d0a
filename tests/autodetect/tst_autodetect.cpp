// The search for a printer over every listed port and baud rate, against simulated printers
// on pseudo-terminals with a short exchange timeout.

#include "support/windowfixture.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>

using namespace vorel;
using namespace vorel::test;

namespace {

const QList<int> kRatesFastestFirst{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200};

// The timeout lines of the first `count` rates tried on COM`port`.
QStringList timeoutLines(int port, int count)
{
    QStringList lines;
    for (int rate : kRatesFastestFirst.mid(0, count))
        lines << QStringLiteral("!! Timeout on COM%1 @%2bps").arg(port).arg(rate);
    return lines;
}

// What the operator sees of the search and the link, and the flags behind it, in one line.
QString windowState(WindowFixture& f)
{
    const WindowDriver win = f.win();
    Session& s = f.s();
    auto on = [](QWidget* w) { return w->isEnabled() ? QStringLiteral("on") : "off"; };
    return QStringLiteral("stop %1, connect %2, refreshsystem %3, autodetect %4, disconnect %5, "
                          "refreshinfo %6, %7, hourglass %8, search %9, open %10, timer %11")
        .arg(win.widget(Control::StopSearch)->isHidden() ? "hidden" : "shown",
             on(win.widget(Control::Connect)), on(win.widget(Control::RefreshSystem)),
             on(win.widget(Control::AutoDetect)), on(win.widget(Control::Disconnect)),
             on(win.widget(Control::RefreshInfo)), win.caption(Control::ConnectionStatus))
        .arg(f.platform.hourglassDepth)
        .arg(int(s.autodetect.searchRunning()))
        .arg(int(s.port.isOpen()))
        .arg(int(s.timer1.isActive() || s.exchange.timerArmed()));
}

const QString kIdle = "stop hidden, connect on, refreshsystem on, autodetect on, disconnect off, "
                      "refreshinfo off, Not connected, hourglass 0, search 0, open 0, timer 0";
const QString kConnected = "stop hidden, connect off, refreshsystem on, autodetect on, "
                           "disconnect on, refreshinfo on, Connected, hourglass 0, search 0, "
                           "open 1, timer 0";
const QString kScanning = "stop shown, connect off, refreshsystem off, autodetect off, "
                          "disconnect off, refreshinfo off, Not connected, hourglass 1, "
                          "search 1, open 1, timer 1";

} // namespace

class AutodetectTest : public QObject {
    Q_OBJECT
private slots:
    // COM1 stays silent at every rate; COM2 answers at 9600 after four slower misses.
    void findsPrinterOnSecondPortAt9600()
    {
        WindowFixture f(2, {115200, 9600});
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(50);
        const int before = f.messageCount();
        QString scanning;
        int hourglassWhileGathering = 0;
        QTimer::singleShot(0, [&] { scanning = windowState(f); });
        // Once connected, the printer's information is read under the busy pointer.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (f.win().caption(Control::ConnectionStatus) == "Connected")
                hourglassWhileGathering = std::max(hourglassWhileGathering,
                                                   f.platform.hourglassDepth);
        });
        sampler.start(0);
        QSignalSpy portChanges(f.win().list(Control::Port), &QComboBox::currentIndexChanged);
        QSignalSpy baudChanges(f.win().list(Control::BaudRate), &QComboBox::currentIndexChanged);
        f.win().press(Control::AutoDetect);

        QCOMPARE(scanning, kScanning);
        QStringList expected{"> Autodetection started"};
        expected << timeoutLines(1, 8) << timeoutLines(2, 4) << "> BOCA found!"
                 << "> Connected on COM2"
                 << "> Gathering BOCA settings...";
        QCOMPARE(f.messagesFrom(before).mid(0, expected.size()), expected);
        QCOMPARE(windowState(f), kConnected);
        QCOMPARE(f.win().caption(Control::CommSettings), QString("9600,N,8,1 (COM2)"));
        QCOMPARE(f.s().state.settings.baudRate, 9600);
        QCOMPARE(f.s().state.settings.commPort, 2);
        QCOMPARE(f.s().port.commPort(), 2);
        QCOMPARE(f.printer(1).currentLineSpeed(), 9600);
        QVERIFY(f.win().isTabEnabled(Tab::Communication));
        QCOMPARE(f.win().caption(Control::Firmware), QString("FGL-42 (G10)"));
        // The probe, then the printer information; no link verification of its own.
        QCOMPARE(f.printer(1).commands(), QStringList({"S1", "SN", "S2", "S7"}));
        sampler.stop();
        QCOMPARE(hourglassWhileGathering, 1);

        // The lists show the link in use, set without running anything that listens to them,
        // and a later Connect uses it.
        QCOMPARE(f.win().text(Control::Port), QString("COM2"));
        QCOMPARE(f.win().text(Control::BaudRate), QString("9600"));
        QCOMPARE(portChanges.count(), 0);
        QCOMPARE(baudChanges.count(), 0);
        f.win().press(Control::Disconnect);
        f.win().press(Control::Connect);
        QCOMPARE(f.win().caption(Control::CommSettings), QString("9600,N,8,1 (COM2)"));
    }

    // Ports held by another program are skipped with one line each; a port that cannot be
    // opened for another reason is passed over at every rate without a line.
    void skipsPortsInUse()
    {
        WindowFixture f(3);
        f.setPorts(QStringLiteral("1=%1,2=%2,3=%3,4=%4")
                       .arg(f.printer(0).linkPath(), f.missingDevice(), f.printer(1).linkPath(),
                            f.printer(2).linkPath()));
        f.startUp();
        f.setTimeout(50);
        f.win().list(Control::Port)->insertItem(1, QStringLiteral("COM2"), 2);
        QSerialPort holder1(f.printer(0).linkPath());
        QSerialPort holder3(f.printer(1).linkPath());
        QVERIFY(holder1.open(QIODevice::ReadWrite));
        QVERIFY(holder3.open(QIODevice::ReadWrite));
        const int before = f.messageCount();
        f.win().press(Control::AutoDetect);

        const QStringList expected{"> Autodetection started", "!! COM1 already opened. Skip.",
                                   "!! COM3 already opened. Skip.", "> BOCA found!",
                                   "> Connected on COM4"};
        QCOMPARE(f.messagesFrom(before).mid(0, expected.size()), expected);
        QCOMPARE(f.win().caption(Control::CommSettings), QString("115200,N,8,1 (COM4)"));
        QCOMPARE(windowState(f), kConnected);
    }

    // Every pair tried without the ready byte: silence, or status bytes that are not it.
    void fruitlessScan_data()
    {
        QTest::addColumn<bool>("garbage");
        QTest::newRow("silent") << false;
        QTest::newRow("other status bytes") << true;
    }
    void fruitlessScan()
    {
        QFETCH(bool, garbage);
        WindowFixture f(1);
        if (garbage)
            f.printer(0).setGarbage(true);
        else
            f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(50);
        const int before = f.messageCount();
        f.win().press(Control::AutoDetect);

        QStringList expected{"> Autodetection started"};
        expected << timeoutLines(1, 8) << "> No Boca has been found!";
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(windowState(f), kIdle);
        // The last pair tried: the last port at the lowest rate.
        QCOMPARE(f.s().state.settings.commPort, 1);
        QCOMPARE(f.s().state.settings.baudRate, 1200);
        QCOMPARE(f.printer(0).commands(), QStringList({"S1"}));
    }

    // The device vanishes while it is probed: the scan goes on from a closed port (no
    // "already opened" for it), the rates left fail without a line and the next port is
    // tried as usual.
    void probeFailingAfterOpen()
    {
        WindowFixture f(2);
        f.printer(0).setSilent(true);
        f.printer(1).setSilent(true);
        f.startUp();
        f.setTimeout(50);
        const int before = f.messageCount();
        // Runs in the first pump of the first probe.
        QTimer::singleShot(0, [&] { f.printer(0).hangUp(); });
        f.win().press(Control::AutoDetect);

        QStringList lines = f.messagesFrom(before);
        // The vanished port's probe may end in its timeout or in a read error.
        lines.removeAll(QStringLiteral("!! Timeout on COM1 @115200bps"));
        QStringList expected{"> Autodetection started"};
        expected << timeoutLines(2, 8) << "> No Boca has been found!";
        QCOMPARE(lines, expected);
        QCOMPARE(windowState(f), kIdle);
    }

    // Stop while a silent probe waits: logged at once, no timeout line for that probe, the
    // scan ends at its next attempt with the port closed. Meanwhile Connect and a new scan
    // are refused: they would run inside the waiting probe.
    void stopDuringSilentProbe()
    {
        WindowFixture f(1);
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(200);
        const int before = f.messageCount();
        QString scanning;
        QStringList afterStop;
        QTimer::singleShot(0, [&] {
            scanning = windowState(f);
            f.win().press(Control::StopSearch);
            afterStop = f.messagesFrom(before);
            f.win().press(Control::Connect);
            f.win().press(Control::AutoDetect);
        });
        f.win().press(Control::AutoDetect);

        QCOMPARE(scanning, kScanning);
        const QStringList expected{"> Autodetection started", "> Autodetection stopped"};
        QCOMPARE(afterStop, expected);
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(windowState(f), kIdle);
        // The stop was noticed at the second pair, which was not tried.
        QCOMPARE(f.s().state.settings.baudRate, 57600);
        QCOMPARE(f.printer(0).commands(), QStringList({"S1"}));
    }

    // Stop during the probe of the very last pair: the scan runs out instead of noticing it.
    void stopDuringLastPair()
    {
        WindowFixture f(1);
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(50);
        const int before = f.messageCount();
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            Session& s = f.s();
            if (s.autodetect.searchRunning() && s.port.isOpen() &&
                s.state.settings.baudRate == 1200)
                f.win().press(Control::StopSearch);
        });
        watch.start();
        f.win().press(Control::AutoDetect);
        watch.stop();

        QStringList expected{"> Autodetection started"};
        expected << timeoutLines(1, 7) << "> Autodetection stopped"
                 << "> No Boca has been found!";
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(windowState(f), kIdle);
    }

    // Stop during a probe that the printer answers after all: the window ends connected.
    void stopDuringAnsweredProbe()
    {
        WindowFixture f(1);
        f.printer(0).setReplyDelayMs(200);
        f.startUp();
        f.setTimeout(2000);
        const int before = f.messageCount();
        QTimer::singleShot(0, [&] { f.win().press(Control::StopSearch); });
        f.win().press(Control::AutoDetect);

        const QStringList expected{"> Autodetection started", "> Autodetection stopped",
                                   "> BOCA found!", "> Connected on COM1"};
        QCOMPARE(f.messagesFrom(before).mid(0, expected.size()), expected);
        QCOMPARE(windowState(f), kConnected);
        QCOMPARE(f.win().caption(Control::CommSettings), QString("115200,N,8,1 (COM1)"));
    }

    // Started from the keyboard, the focus follows the search: Stop takes it while the scan
    // runs (Space stops), Autodetect gets it back after, never the timeout box, where the
    // next digits typed would change the timeout.
    void keyboardFocusFollowsTheSearch()
    {
        WindowFixture f(1);
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(200);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->activateWindow();
        f.win().widget(Control::AutoDetect)->setFocus();
        QWidget* duringScan = nullptr;
        QTimer::singleShot(0, [&] {
            duringScan = QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        });
        QTest::keyClick(f.win().widget(Control::AutoDetect), Qt::Key_Space);

        QCOMPARE(duringScan, f.win().widget(Control::StopSearch));
        QVERIFY(f.messages().contains("> Autodetection stopped"));
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::AutoDetect));
    }

    // Autodetect answered from the keyboard while connected: the question box takes the focus
    // while it is up, the search disables the button, and at the end the focus is on
    // Autodetect again, not in the timeout box.
    void focusComesBackAfterTheQuestion()
    {
        WindowFixture f(1);
        f.startUp();
        f.setTimeout(200);
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.window->activateWindow();
        QVERIFY(f.connectTo(1));
        f.win().widget(Control::AutoDetect)->setFocus();
        f.platform.questionAnswers = {true};
        f.platform.whileAsking = [&] { showBoxOver(f.window.get()); };
        QTest::keyClick(f.win().widget(Control::AutoDetect), Qt::Key_Space);
        QVERIFY(f.messages().contains("> BOCA found!"));
        QVERIFY(WindowFixture::waitFor([&] { return QApplication::activeWindow() == f.window.get(); }));
        QTest::qWait(50);
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::AutoDetect));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_5);
        QCOMPARE(f.win().text(Control::Timeout), QString("200"));
    }

    // Autodetect with a connection open asks first; only Yes closes it and searches.
    void whileConnected_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void whileConnected()
    {
        QFETCH(bool, yes);
        WindowFixture f(1);
        f.startUp();
        f.setTimeout(200);
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        f.printer(0).clearReceived();
        f.platform.questionAnswers = {yes};
        f.win().press(Control::AutoDetect);

        QCOMPARE(f.platform.questionsAsked,
                 QStringList("Closing opened commport?|COM1 is open, autodetecting a boca will "
                             "close it.\r\nContinue?"));
        if (!yes) {
            QCOMPARE(f.messagesFrom(before), QStringList());
            QVERIFY(f.printer(0).received().isEmpty());
        } else {
            const QStringList expected{"> Disconnected from COM1", "> Autodetection started",
                                       "> BOCA found!", "> Connected on COM1"};
            QCOMPARE(f.messagesFrom(before).mid(0, expected.size()), expected);
        }
        QCOMPARE(windowState(f), kConnected);
    }

    // No port listed: the search ends at once.
    void emptyPortList()
    {
        WindowFixture f(0);
        f.startUp();
        QCOMPARE(f.win().count(Control::Port), 0);
        QVERIFY(!f.win().isEnabled(Control::AutoDetect));
        const int before = f.messageCount();
        f.s().autodetect.start();

        const QStringList expected{"> Autodetection started", "> No Boca has been found!"};
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(f.platform.hourglassDepth, 0);
        QVERIFY(f.win().widget(Control::StopSearch)->isHidden());
        QVERIFY(!f.s().autodetect.searchRunning());
    }
};

QTEST_MAIN(AutodetectTest)
#include "tst_autodetect.moc"
