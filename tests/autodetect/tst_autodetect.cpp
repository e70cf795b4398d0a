// The search for a printer over every listed port and baud rate, against simulated printers
// on pseudo-terminals with a short exchange timeout.

#include "link/linkconstants.h"
#include "support/windowfixture.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>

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
// The probes use ports and timers of their own: the window's port and Timer1 stay idle.
const QString kScanning = "stop shown, connect off, refreshsystem off, autodetect off, "
                          "disconnect off, refreshinfo off, Not connected, hourglass 1, "
                          "search 1, open 0, timer 0";

// What is behind one listed port in a layout.
enum class Role {
    Silent,   // a printer that never answers
    Answers,  // a printer at `rate`
    Busy,     // held by another program
    Vanishes, // a silent printer whose device goes while its second rate is probed
};
struct Place {
    Role role = Role::Silent;
    int rate = 0;
    bool paced = false; // reads no faster than a real line at `rate` carries
};
using Layout = QList<Place>;

Place silent()
{
    return {Role::Silent, 0};
}
Place answersAt(int rate)
{
    return {Role::Answers, rate};
}
Place pacedAt(int rate)
{
    return {Role::Answers, rate, true};
}
Place busy()
{
    return {Role::Busy, 0};
}
Place vanishes()
{
    return {Role::Vanishes, 0};
}

// The one-by-one search's log for a layout: each port in list order through its rates until
// one answers.
QStringList oneByOneLog(const Layout& layout)
{
    QStringList lines{"> Autodetection started"};
    for (int i = 0; i < layout.size(); ++i) {
        const int port = i + 1;
        switch (layout[i].role) {
        case Role::Silent:
            lines << timeoutLines(port, 8);
            break;
        case Role::Busy:
            lines << QStringLiteral("!! COM%1 already opened. Skip.").arg(port);
            break;
        case Role::Vanishes:
            // The first rate times out; the probe under way when the device goes may time out
            // too (the test takes that line out), the rest fail without a line.
            lines << timeoutLines(port, 1);
            break;
        case Role::Answers:
            lines << timeoutLines(port, int(kRatesFastestFirst.indexOf(layout[i].rate)))
                  << "> BOCA found!" << QStringLiteral("> Connected on COM%1").arg(port);
            return lines;
        }
    }
    return lines << "> No Boca has been found!";
}

// Simulated printers arranged as in `layout`, started up with a short timeout; the holders
// keep the busy ports.
struct LayoutFixture {
    explicit LayoutFixture(const Layout& layout, int timeoutMs) : f(int(layout.size()))
    {
        for (int i = 0; i < layout.size(); ++i) {
            sim::SimPrinter& printer = f.printer(i);
            if (layout[i].role == Role::Answers)
                printer.setBaudRate(layout[i].rate);
            if (layout[i].paced)
                printer.setReadRate(layout[i].rate / 10);
            if (layout[i].role != Role::Answers)
                printer.setSilent(true);
        }
        f.startUp();
        f.setTimeout(timeoutMs);
        for (int i = 0; i < layout.size(); ++i) {
            if (layout[i].role == Role::Busy) {
                holders.push_back(std::make_unique<QSerialPort>(f.printer(i).linkPath()));
                if (!holders.back()->open(QIODevice::ReadWrite))
                    qFatal("the holder does not open");
            }
            if (layout[i].role == Role::Vanishes)
                QTimer::singleShot(timeoutMs * 3 / 2, [this, i] { f.printer(i).hangUp(); });
        }
    }
    WindowFixture f;
    std::vector<std::unique_ptr<QSerialPort>> holders;
};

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
        // The same period serves the information read after the find: long enough for a
        // printer on a saturated machine to answer it.
        f.setTimeout(400);
        const int before = f.messageCount();
        QString scanning;
        int hourglassWhileGathering = 0;
        QTimer::singleShot(0, [&] { scanning = windowState(f); });
        // Once connected, the printer's information is read under the busy pointer.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (f.win().caption(Control::ConnectionStatus) == "Connected")
                hourglassWhileGathering =
                    std::max(hourglassWhileGathering, f.platform.hourglassDepth);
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

    // Opening a port writes and syncs its lock file, a few milliseconds each (tens on a busy
    // disk): the sixteen probes of a search must not all open their ports in one turn of the
    // event loop, or the window stands still for most of a tenth of a second. Each probe's
    // first request goes out as its port opens; a tap counts them between two turns.
    void probesOpenOnePerTurn()
    {
        constexpr int kPorts = 16;
        WindowFixture f(kPorts);
        for (int i = 0; i < kPorts; ++i)
            f.printer(i).setSilent(true);
        f.startUp();
        f.setTimeout(100);
        struct FirstRequests : WireTap {
            QSet<int> seen;
            int sinceTurn = 0;
            void sent(QByteArrayView, int commPort, int) override
            {
                if (!seen.contains(commPort)) {
                    seen.insert(commPort);
                    ++sinceTurn;
                }
            }
            void received(QByteArrayView, int, int) override {}
            void closed(int) override {}
        } tap;
        WireTap* const recorder = f.s().port.wireTap();
        f.s().port.setWireTap(&tap);
        int most = 0;
        QTimer turn;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            most = std::max(most, tap.sinceTurn);
            tap.sinceTurn = 0;
        });
        turn.start(0);
        f.win().press(Control::AutoDetect);
        turn.stop();
        most = std::max(most, tap.sinceTurn);
        f.s().port.setWireTap(recorder);
        QCOMPARE(tap.seen.size(), kPorts);
        QCOMPARE(most, 1);
        QCOMPARE(f.messages().last(), QString("> No Boca has been found!"));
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

    // A timeout box holding 0 (being edited) gives each attempt the default period, as it
    // does an exchange: halfway through the default period no rate has timed out yet.
    void zeroTimeoutMeansTheDefault()
    {
        WindowFixture f(1);
        f.printer(0).setSilent(true);
        f.startUp();
        f.setTimeout(0);
        QCOMPARE(f.s().state.commTimeout, 0);
        const int before = f.messageCount();
        QTimer::singleShot(vorel::link::kDefaultTimeoutMs / 2,
                           [&] { f.win().press(Control::StopSearch); });
        f.win().press(Control::AutoDetect);

        const QStringList expected{"> Autodetection started", "> Autodetection stopped"};
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(f.s().state.settings.baudRate, 115200);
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
        // The pair the stop cut short.
        QCOMPARE(f.s().state.settings.baudRate, 115200);
        // Closed at once: the probe may not even have gone out.
        QVERIFY(f.printer(0).commands().size() <= 1);
    }

    // Stop during a probe that the printer would answer: the stop ends it at once, and the
    // late answer changes nothing.
    void stopDuringAnsweredProbe()
    {
        WindowFixture f(1);
        f.printer(0).setReplyDelayMs(200);
        f.startUp();
        f.setTimeout(2000);
        const int before = f.messageCount();
        QTimer::singleShot(0, [&] { f.win().press(Control::StopSearch); });
        f.win().press(Control::AutoDetect);
        QTest::qWait(400);

        const QStringList expected{"> Autodetection started", "> Autodetection stopped"};
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(windowState(f), kIdle);
        QCOMPARE(f.s().state.settings.baudRate, 115200);
    }

    // The log line by line as the one-by-one search writes it, whichever port answers first,
    // and the link it ends with.
    void logInListOrder_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::newRow("first port, first rate") << Layout{answersAt(115200), silent(), silent()};
        QTest::newRow("middle port, first rate") << Layout{silent(), answersAt(115200), silent()};
        QTest::newRow("middle port, last rate") << Layout{silent(), answersAt(1200), silent()};
        QTest::newRow("last port, first rate") << Layout{silent(), silent(), answersAt(115200)};
        QTest::newRow("last port, last rate") << Layout{silent(), silent(), answersAt(1200)};
        QTest::newRow("none") << Layout{silent(), silent(), silent()};
        QTest::newRow("busy port") << Layout{busy(), silent(), answersAt(9600)};
        QTest::newRow("port vanishing") << Layout{vanishes(), answersAt(19200)};
        QTest::newRow("paced printer at 9600") << Layout{silent(), pacedAt(9600)};
        QTest::newRow("paced printer at 1200") << Layout{silent(), pacedAt(1200)};
        QTest::newRow("earlier port answers later than a later one")
            << Layout{silent(), answersAt(1200), answersAt(115200)};
    }
    void logInListOrder()
    {
        QFETCH(Layout, layout);
        LayoutFixture lf(layout, 60);
        WindowFixture& f = lf.f;
        const int before = f.messageCount();
        f.win().press(Control::AutoDetect);

        const QStringList expected = oneByOneLog(layout);
        QStringList lines = f.messagesFrom(before).mid(0, expected.size());
        if (layout.first().role == Role::Vanishes)
            lines.removeAll(timeoutLines(1, 2).last());
        QCOMPARE(lines, expected);
        qsizetype found = -1;
        for (qsizetype i = 0; i < layout.size() && found < 0; ++i)
            if (layout[i].role == Role::Answers)
                found = i;
        if (found < 0) {
            QCOMPARE(windowState(f), kIdle);
            return;
        }
        QCOMPARE(windowState(f), kConnected);
        const int port = int(found) + 1;
        const int rate = layout[found].rate;
        QCOMPARE(f.win().caption(Control::CommSettings),
                 QStringLiteral("%1,N,8,1 (COM%2)").arg(rate).arg(port));
        QCOMPARE(f.s().state.settings.commPort, port);
        QCOMPARE(f.s().state.settings.baudRate, rate);
        QCOMPARE(f.printer(found).currentLineSpeed(), rate);
        // The found printer is asked for its information on the window's port, no other.
        QCOMPARE(f.printer(found).commands(), QStringList({"S1", "SN", "S2", "S7"}));
        for (qsizetype i = found + 1; i < layout.size(); ++i)
            QVERIFY(!f.printer(i).commands().contains("SN"));
    }

    // Stop ends every probe at once: the log holds what the one-by-one search had written by
    // that moment, then the stop, and nothing after; every port is free again. The Stop
    // comes half a timeout after the search has logged `lines`, during the probe after them.
    void stopAtMoments_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("triedPort");
        QTest::addColumn<int>("triedRate");

        const Layout lateSecond{silent(), answersAt(1200)};
        QTest::newRow("during the first probe") << lateSecond << QStringList() << 1 << 115200;
        QTest::newRow("during the third probe") << lateSecond << timeoutLines(1, 2) << 1 << 38400;
        // COM2 has answered by then, and its seven timeouts are over, but the one-by-one
        // search has not come to it.
        QTest::newRow("during the last rate of the first port")
            << lateSecond << timeoutLines(1, 7) << 1 << 1200;
        QTest::newRow("after a busy port")
            << Layout{busy(), silent()}
            << (QStringList{"!! COM1 already opened. Skip."} << timeoutLines(2, 1)) << 2 << 57600;
    }
    void stopAtMoments()
    {
        QFETCH(Layout, layout);
        QFETCH(QStringList, lines);
        QFETCH(int, triedPort);
        QFETCH(int, triedRate);
        const int timeoutMs = 200;
        LayoutFixture lf(layout, timeoutMs);
        WindowFixture& f = lf.f;
        const int before = f.messageCount();
        // Told by the log, not by a clock started before the press: a loaded machine may
        // start the search or open its first port late.
        const int logged = before + 1 + int(lines.size());
        const WhenReached stop([&] { return f.messageCount() >= logged; }, timeoutMs / 2,
                               [&] { f.win().press(Control::StopSearch); });
        f.win().press(Control::AutoDetect);
        QTest::qWait(timeoutMs * 2);

        QStringList expected{"> Autodetection started"};
        expected << lines << "> Autodetection stopped";
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(windowState(f), kIdle);
        // The pair the one-by-one search was on when it stopped.
        QCOMPARE(f.s().state.settings.commPort, triedPort);
        QCOMPARE(f.s().state.settings.baudRate, triedRate);
        lf.holders.clear();
        for (int i = 0; i < layout.size(); ++i) {
            QSerialPort free(f.printer(i).linkPath());
            QVERIFY2(free.open(QIODevice::ReadWrite), qPrintable(free.errorString()));
        }
    }

    // The window closing during a search (Quit) lets go of every probed port at once; the
    // search ends there, with nothing more in the log. It closes during the second probe,
    // the first timed out; the rest of the search would take 1.4 s more.
    void windowClosingEndsTheSearch()
    {
        LayoutFixture lf({silent(), silent()}, 200);
        WindowFixture& f = lf.f;
        const int before = f.messageCount();
        QElapsedTimer clock;
        qint64 closedAt = -1;
        bool searchingAtClose = false;
        const WhenReached close([&] { return f.messageCount() >= before + 2; }, 100,
                                [&] {
                                    searchingAtClose = f.s().autodetect.searchRunning();
                                    closedAt = clock.elapsed();
                                    f.window->close();
                                });
        clock.start();
        f.win().press(Control::AutoDetect);

        QVERIFY(searchingAtClose);
        QVERIFY2(clock.elapsed() - closedAt < 1000,
                 qPrintable(QStringLiteral("the search ran on %1 ms after the close")
                                .arg(clock.elapsed() - closedAt)));
        QStringList expected{"> Autodetection started"};
        expected << timeoutLines(1, 1);
        QCOMPARE(f.messagesFrom(before), expected);
        QCOMPARE(f.platform.hourglassDepth, 0);
        for (int i = 0; i < 2; ++i) {
            QSerialPort free(f.printer(i).linkPath());
            QVERIFY2(free.open(QIODevice::ReadWrite), qPrintable(free.errorString()));
        }
    }

    // The line monitor shows every probe on its own port and rate, all ports from the start.
    void monitorShowsEachProbe()
    {
        LayoutFixture lf({silent(), silent(), answersAt(2400)}, 60);
        WindowFixture& f = lf.f;
        f.win().press(Control::AutoDetect);
        QVERIFY(f.messages().contains("> Connected on COM3"));

        QSet<QString> probes;
        const LineRecorder& r = f.s().recorder;
        for (quint64 id = r.firstId(); id < r.endId(); ++id) {
            const MonitorRow& row = r.row(id);
            if (row.direction == Direction::Sent && row.bytes == "<S1>")
                probes << QStringLiteral("COM%1@%2").arg(row.commPort).arg(row.baud);
            if (row.direction == Direction::Received && row.bytes.contains('\x11'))
                QCOMPARE(QStringLiteral("COM%1@%2").arg(row.commPort).arg(row.baud),
                         QString("COM3@2400"));
        }
        QSet<QString> expected;
        for (int port : {1, 2})
            for (int rate : kRatesFastestFirst)
                expected << QStringLiteral("COM%1@%2").arg(port).arg(rate);
        for (int rate : kRatesFastestFirst.mid(0, 7))
            expected << QStringLiteral("COM3@%1").arg(rate);
        QCOMPARE(probes, expected);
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
        QVERIFY(
            WindowFixture::waitFor([&] { return QApplication::activeWindow() == f.window.get(); }));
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
