// The port list following the devices while the program runs, with VOREL_PORTS naming links
// to simulated printers: devices plugged in and unplugged, the connected printer unplugged
// and plugged back (also under another name with the same by-id name), the operator's
// choices that rule out a reconnect, a cut send that stays cut, and a change that comes
// while an exchange waits.
#include "link/linkconstants.h"
#include "link/lockfiles.h"
#include "link/serialport.h"
#include "link/wiretap.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;

namespace {

const QStringList kGather = {"SN", "S2", "S7"};
const QString kByIdName = QStringLiteral("usb-BOCA_Systems_Lemur_1234-if00-port0");

// Which ports were opened, told by their closing.
class OpenedPorts : public WireTap {
public:
    void sent(QByteArrayView, int, int) override {}
    void received(QByteArrayView, int, int) override {}
    void closed(int commPort) override { ports << commPort; }
    QList<int> ports;
};

QStringList listed(WindowFixture& f)
{
    return f.win().entries(Control::Port);
}

// Starts the window with `byId` standing in for /dev/serial/by-id.
void startUp(WindowFixture& f, const QString& byId)
{
    f.window = std::make_unique<MainWindow>(f.platform);
    f.s().port.portMap().setByIdFolder(byId);
    f.window->startUp();
}

bool connected(WindowFixture& f)
{
    return f.s().port.isOpen() && f.win().caption(Control::ConnectionStatus) == "Connected" &&
           f.s().actionDepth == 0;
}

// Makes `link` in `folder` lead to the device behind `path`.
void makeByIdLink(const QString& folder, const QString& path)
{
    const QString link = QDir(folder).filePath(kByIdName);
    QFile::remove(link);
    QVERIFY(QFile::link(QFileInfo(path).canonicalFilePath(), link));
}

} // namespace

class PortWatchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_byId;

private slots:
    // A printer plugged in after start-up is listed in its place and logged as the scan logs
    // it, and Connect works; the port already listed is not opened again.
    void pluggedInAfterStartUp_data()
    {
        QTest::addColumn<bool>("besideAnother");
        QTest::newRow("beside a listed port") << true;
        QTest::newRow("into an empty list") << false;
    }
    void pluggedInAfterStartUp()
    {
        QFETCH(bool, besideAnother);
        OpenedPorts opened; // outlives the window, whose port tells it of its closing
        WindowFixture f(3);
        f.printer(0).hangUp();
        f.printer(1).hangUp();
        if (!besideAnother)
            f.printer(2).hangUp();
        startUp(f, m_byId.path());
        QCOMPARE(listed(f), besideAnother ? QStringList{"COM3"} : QStringList{});
        QCOMPARE(f.win().isEnabled(Control::Connect), besideAnother);
        f.s().port.setWireTap(&opened);
        const int before = f.messageCount();

        f.printer(1).reappear();
        const QStringList expected =
            besideAnother ? QStringList{"COM2", "COM3"} : QStringList{"COM2"};
        QVERIFY(WindowFixture::waitFor([&] { return listed(f) == expected; }));
        QCOMPARE(f.messagesFrom(before), QStringList{"< COM2 found!"});
        QCOMPARE(opened.ports, QList<int>{2});
        QVERIFY(f.win().isEnabled(Control::Connect));
        QVERIFY(f.win().isEnabled(Control::AutoDetect));
        QCOMPARE(f.win().text(Control::Port), besideAnother ? "COM3" : "COM2");
        QVERIFY(f.connectTo(2));
    }

    // An idle device unplugged leaves the list and nothing is logged or opened; the last one
    // leaves Connect unusable.
    void idleDeviceUnplugged_data()
    {
        QTest::addColumn<int>("printers");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("one of two") << 2 << QStringList{"COM1"};
        QTest::newRow("the only one") << 1 << QStringList{};
    }
    void idleDeviceUnplugged()
    {
        QFETCH(int, printers);
        QFETCH(QStringList, left);
        OpenedPorts opened;
        WindowFixture f(printers);
        startUp(f, m_byId.path());
        f.s().port.setWireTap(&opened);
        const int before = f.messageCount();
        f.printer(printers - 1).hangUp();
        QVERIFY(WindowFixture::waitFor([&] { return listed(f) == left; }));
        QTest::qWait(2 * link::kDeviceSettleMs);
        QCOMPARE(f.messagesFrom(before), QStringList());
        QCOMPARE(opened.ports, QList<int>());
        QCOMPARE(f.win().isEnabled(Control::Connect), !left.isEmpty());
        QCOMPARE(f.win().isEnabled(Control::AutoDetect), !left.isEmpty());
    }

    // The connected printer unplugged ends the link as a failing port does; plugged back it
    // is connected again on the same number with the same settings and its information is
    // read. Unplugged and plugged back before the program looks, it comes back the same way.
    void connectedPrinterComesBack_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("unplugged, then plugged back") << false;
        QTest::newRow("plugged back at once") << true;
    }
    void connectedPrinterComesBack()
    {
        QFETCH(bool, atOnce);
        WindowFixture f(2, {115200, 9600});
        startUp(f, m_byId.path());
        QVERIFY(f.win().choose(Control::BaudRate, "9600"));
        QVERIFY(f.win().choose(Control::StopBits, "2"));
        QVERIFY(f.connectTo(2));
        const int before = f.messageCount();

        f.printer(1).hangUp();
        if (!atOnce) {
            QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
            QTest::qWait(2 * link::kDeviceSettleMs);
            QCOMPARE(f.messagesFrom(before),
                     QStringList({"!! Error reading from COM2", "> Disconnected from COM2",
                                  "> Refreshing commport list...", "< COM1 found!"}));
            QCOMPARE(listed(f), QStringList{"COM1"});
            // The status says what the program waits for.
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Waiting for COM2…"));
        }
        f.printer(1).clearReceived();
        f.printer(1).reappear();
        QVERIFY(WindowFixture::waitFor(
            [&] { return f.s().connection.reconnects() == 1 && connected(f); }));
        const QStringList lines = f.messagesFrom(before);
        QCOMPARE(lines.mid(lines.size() - 3), QStringList({"< COM2 found!", "> Reconnected on COM2",
                                                           "> Gathering BOCA settings..."}));
        QCOMPARE(lines.count("> Reconnected on COM2"), 1);
        QCOMPARE(f.printer(1).commands(), QStringList{"S2"} + kGather);
        QCOMPARE(f.win().caption(Control::CommSettings), QString("9600,N,8,2 (COM2)"));
        QCOMPARE(f.win().caption(Control::FreeMemory), QString("1024 KiB"));
        QCOMPARE(f.printer(1).currentLineSpeed(), 9600);
        QCOMPARE(listed(f), QStringList({"COM1", "COM2"}));
        QCOMPARE(f.win().text(Control::Port), QString("COM2"));
        QVERIFY(!f.win().isEnabled(Control::Connect));
        QVERIFY(f.win().isEnabled(Control::Disconnect));
        QCOMPARE(f.s().connection.reconnects(), 1);
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // The only printer unplugged: the list empties and says so as the scan does, and the
    // status waits for it.
    void onlyPrinterLostIsWaitedFor()
    {
        WindowFixture f(1);
        startUp(f, m_byId.path());
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        f.printer(0).hangUp();
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
        QVERIFY(f.messagesFrom(before).contains("!! No commport found on your machine!"));
        QCOMPARE(listed(f), QStringList());
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Waiting for COM1…"));
        QVERIFY(!f.win().isEnabled(Control::Connect));
        f.printer(0).reappear();
        QVERIFY(WindowFixture::waitFor([&] { return connected(f); }));
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
    }

    // A change on a device that stays: the connected one's link is not ended, an idle
    // listed one stays listed; nothing is logged. The change is a touch of its link, or the
    // link made again (as the device manager does), or, for the idle one, the device
    // unplugged and plugged back before the watch looks.
    void changeOnADeviceThatStays_data()
    {
        QTest::addColumn<bool>("connectedOne");
        QTest::addColumn<QString>("change");
        QTest::newRow("connected, touched") << true << "touch";
        QTest::newRow("connected, link made again") << true << "remake";
        QTest::newRow("idle, touched") << false << "touch";
        QTest::newRow("idle, unplugged and plugged back") << false << "replug";
    }
    void changeOnADeviceThatStays()
    {
        QFETCH(bool, connectedOne);
        QFETCH(QString, change);
        WindowFixture f(2);
        startUp(f, m_byId.path());
        if (connectedOne)
            QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        const QString link = f.printer(0).linkPath();
        if (change == "touch") {
            const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), now,
                                AT_SYMLINK_NOFOLLOW) == 0);
        } else if (change == "remake") {
            const QString node = f.printer(0).devicePath();
            QVERIFY(QFile::remove(link));
            QVERIFY(QFile::link(node, link));
        } else {
            f.printer(0).hangUp();
            f.printer(0).reappear();
        }
        QTest::qWait(link::kDeviceSettleMs);
        QVERIFY(WindowFixture::waitFor([&] { return f.s().portWatch.settled(); }));
        QTest::qWait(link::kDeviceSettleMs);
        QCOMPARE(f.messagesFrom(before), QStringList());
        QCOMPARE(listed(f), QStringList({"COM1", "COM2"}));
        QCOMPARE(connected(f), connectedOne);
    }

    // A device known by its by-id name comes back, under the same name or another, its by-id
    // name made a while after the node (later than the settling): it is logged found once,
    // on its old number, which its by-id name keeps, and the link it had is made again there.
    void byIdNameLaterThanTheNode_data()
    {
        QTest::addColumn<int>("laterMs");
        QTest::addColumn<bool>("sameNode");
        QTest::addColumn<bool>("wasConnected");
        for (const int ms : {300, 1000}) {
            const QByteArray late = QByteArray::number(ms) + " ms";
            QTest::newRow(late + ", same name") << ms << true << false;
            QTest::newRow(late + ", another name") << ms << false << false;
            QTest::newRow(late + ", same name, connected") << ms << true << true;
            QTest::newRow(late + ", another name, connected") << ms << false << true;
        }
    }
    void byIdNameLaterThanTheNode()
    {
        QFETCH(int, laterMs);
        QFETCH(bool, sameNode);
        QFETCH(bool, wasConnected);
        QTemporaryDir byId;
        WindowFixture f(1);
        const QString first = f.printer().linkPath();
        const QString second = QDir(f.folder()).filePath("ttyUSB1");
        f.setPorts(QStringLiteral("1=%1,2=%2").arg(first, second));
        makeByIdLink(byId.path(), first);
        startUp(f, byId.path());
        if (wasConnected)
            QVERIFY(f.connectTo(1));
        f.printer().hangUp();
        QFile::remove(QDir(byId.path()).filePath(kByIdName));
        QVERIFY(WindowFixture::waitFor([&] { return listed(f).isEmpty(); }));
        QVERIFY(WindowFixture::waitFor([&] { return f.s().portWatch.settled(); }));
        const int before = f.messageCount();

        if (!sameNode)
            f.printer().setLinkPath(second);
        f.printer().reappear();
        QTest::qWait(laterMs);
        makeByIdLink(byId.path(), sameNode ? first : second);
        QTest::qWait(link::kDeviceSettleMs);
        QVERIFY(WindowFixture::waitFor([&] { return f.s().portWatch.settled(); }));
        if (wasConnected)
            QVERIFY(WindowFixture::waitFor([&] { return connected(f); }));
        QTest::qWait(2 * link::kDeviceSettleMs);
        const QStringList lines = f.messagesFrom(before);
        QCOMPARE(lines.filter("found!"), QStringList{"< COM1 found!"});
        QCOMPARE(lines.count("> Reconnected on COM1"), wasConnected ? 1 : 0);
        QCOMPARE(lines.filter("Reconnect").size(), wasConnected ? 1 : 0);
        QCOMPARE(listed(f), QStringList{"COM1"});
        QCOMPARE(f.s().port.portMap().numberOf("by-id:" + kByIdName), 1);
        QCOMPARE(f.s().port.portMap().devicePath(1), sameNode ? first : second);
        if (!wasConnected)
            QVERIFY(f.connectTo(1));
        QVERIFY(connected(f));
    }

    // A device whose rights come only after it appeared (the device manager sets them a
    // moment later, unseen by the watch) is listed once they do, and is not said to be
    // refused meanwhile. Run as an ordinary user (nobody, when the tests run as root).
    void rightsThatComeLate()
    {
        const LockFolder locks;
        WindowFixture f(2);
        f.printer(1).hangUp();
        startUp(f, m_byId.path());
        QVERIFY(::chmod(QFile::encodeName(f.folder()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(f.printer(0).devicePath()).constData(), 0666) == 0);
        const int before = f.messageCount();
        const bool root = ::geteuid() == 0;
        f.printer(1).reappear();
        const QByteArray node = QFile::encodeName(f.printer(1).devicePath());
        QVERIFY(::chmod(node.constData(), 0) == 0);
        if (root)
            QVERIFY(::setegid(65534) == 0 && ::seteuid(65534) == 0);
        QTest::qWait(2 * link::kDeviceSettleMs + 100);
        const QStringList meanwhile = f.messagesFrom(before);
        if (root)
            QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
        QVERIFY(::chmod(node.constData(), 0666) == 0);
        if (root)
            QVERIFY(::setegid(65534) == 0 && ::seteuid(65534) == 0);
        const bool listedInTime = WindowFixture::waitFor(
            [&] {
                return listed(f) == QStringList({"COM1", "COM2"});
            },
            2 * link::kDeviceLateMs + 1000);
        if (root)
            QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
        QCOMPARE(meanwhile, QStringList());
        QVERIFY(listedInTime);
        QCOMPARE(f.messagesFrom(before), QStringList{"< COM2 found!"});
    }

    // No way to watch (no inotify instance left for the process): hot-plug is off, said in
    // one line with the reason.
    void hotPlugOffIsSaid()
    {
        WindowFixture f(1);
        startUp(f, m_byId.path());
        f.s().portWatch.stop();
        const int before = f.messageCount();
        rlimit limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
        const rlimit saved = limit;
        // No descriptor is left to open.
        limit.rlim_cur = 0;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        f.s().portWatch.start();
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
        QVERIFY(!f.s().portWatch.isWatching());
        QCOMPARE(f.messagesFrom(before),
                 QStringList{"!! Devices plugged in or out are not followed (no inotify instance "
                             "left: Too many open files): Refresh System lists them"});
    }

    // A reconnect that does not come up is said once, with why: the printer came back at
    // another rate (it does not answer the check), or another program holds the device that
    // came back (the port is then not listed either).
    void reconnectThatFailsIsSaidOnce_data()
    {
        QTest::addColumn<bool>("otherRate");
        QTest::newRow("printer at another rate") << true;
        QTest::newRow("held by another program") << false;
    }
    void reconnectThatFailsIsSaidOnce()
    {
        QFETCH(bool, otherRate);
        const LockFolder locks;
        const OtherProgram other;
        WindowFixture f(1, {9600});
        startUp(f, m_byId.path());
        f.setTimeout(300);
        QVERIFY(f.win().choose(Control::BaudRate, "9600"));
        QVERIFY(f.connectTo(1));
        f.printer().hangUp();
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
        QTest::qWait(2 * link::kDeviceSettleMs);
        const int before = f.messageCount();
        if (otherRate)
            f.printer().setBaudRate(115200);
        f.printer().reappear();
        // Taken by the other program before the watch looks.
        if (!otherRate)
            QVERIFY(
                locks.lock(f.printer().devicePath(), lockContents(other.pid(), LockForm::Text)));
        const QString failed =
            otherRate ? QStringLiteral("!! Reconnect on COM1 failed: no answer at 9600bps")
                      : QStringLiteral("!! Reconnect on COM1 failed: COM1 (%1) is in use by "
                                       "sleep (PID %2)")
                            .arg(f.printer().linkPath())
                            .arg(other.pid());
        QVERIFY(WindowFixture::waitFor([&] { return f.messagesFrom(before).contains(failed); }));
        QTest::qWait(2 * link::kDeviceSettleMs);
        const QStringList lines = f.messagesFrom(before);
        QCOMPARE(lines.count(failed), 1);
        QVERIFY(!f.s().port.isOpen());
        if (otherRate) {
            QCOMPARE(lines, QStringList({"< COM1 found!", "> Disconnected from COM1", failed}));
        } else {
            QCOMPARE(lines, QStringList{failed});
            QCOMPARE(listed(f), QStringList());
        }
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // Back under another name: with the same by-id name it is the same device, on its old
    // number; without one it is a new device, on a number of its own, and not connected.
    void backUnderAnotherName_data()
    {
        QTest::addColumn<bool>("sameById");
        QTest::newRow("same by-id name") << true;
        QTest::newRow("no by-id name") << false;
    }
    void backUnderAnotherName()
    {
        QFETCH(bool, sameById);
        QTemporaryDir byId;
        WindowFixture f(1);
        const QString first = f.printer().linkPath();
        const QString second = QDir(f.folder()).filePath("ttyUSB1");
        f.setPorts(QStringLiteral("1=%1,2=%2").arg(first, second));
        makeByIdLink(byId.path(), first);
        startUp(f, byId.path());
        QVERIFY(f.connectTo(1));
        f.printer().hangUp();
        QFile::remove(QDir(byId.path()).filePath(kByIdName));
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
        const int before = f.messageCount();

        f.printer().setLinkPath(second);
        f.printer().reappear();
        if (sameById)
            makeByIdLink(byId.path(), second);
        if (sameById) {
            QVERIFY(WindowFixture::waitFor([&] { return connected(f); }));
            QCOMPARE(f.messagesFrom(before).mid(0, 2),
                     QStringList({"< COM1 found!", "> Reconnected on COM1"}));
            QCOMPARE(f.s().port.devicePath(), second);
            QCOMPARE(listed(f), QStringList{"COM1"});
        } else {
            QVERIFY(WindowFixture::waitFor([&] { return listed(f) == QStringList{"COM2"}; }));
            QTest::qWait(2 * link::kDeviceSettleMs);
            QCOMPARE(f.messagesFrom(before), QStringList{"< COM2 found!"});
            QVERIFY(!f.s().port.isOpen());
            QCOMPARE(f.s().connection.reconnects(), 0);
        }
    }

    // The operator's choice rules out a reconnect: Disconnect before the unplug, or a Connect
    // to another printer while the first is away, even one that fails. The printer that
    // comes back is listed, nothing more.
    void operatorChoiceMeansNoReconnect_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::newRow("Disconnect before the unplug") << true;
        QTest::newRow("a Connect meanwhile that fails") << false;
    }
    void operatorChoiceMeansNoReconnect()
    {
        QFETCH(bool, disconnectFirst);
        WindowFixture f(2);
        startUp(f, m_byId.path());
        QVERIFY(f.connectTo(1));
        if (disconnectFirst)
            f.win().press(Control::Disconnect);
        f.printer(0).hangUp();
        QVERIFY(WindowFixture::waitFor([&] { return listed(f) == QStringList{"COM2"}; }));
        if (!disconnectFirst) {
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Waiting for COM1…"));
            f.setTimeout(200);
            f.printer(1).setSilent(true);
            QVERIFY(!f.connectTo(2));
        }
        // Nothing is waited for any more.
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Not connected"));
        const int before = f.messageCount();
        f.printer(0).reappear();
        QVERIFY(WindowFixture::waitFor([&] { return listed(f).size() == 2; }));
        QTest::qWait(2 * link::kDeviceSettleMs);
        QCOMPARE(f.messagesFrom(before), QStringList{"< COM1 found!"});
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.s().connection.reconnects(), 0);
    }

    // A send cut by the unplug stays failed: after the reconnect the printer hears only the
    // verification and the information queries, nothing of the text.
    void cutSendStaysFailed()
    {
        WindowFixture f(1);
        startUp(f, m_byId.path());
        QVERIFY(f.connectTo(1));
        f.printer().setReadRate(500);
        f.win().type(Control::Command, QString(4000, 'x'));
        QTimer::singleShot(300, [&] { f.printer().hangUp(); });
        f.win().press(Control::Send);
        QVERIFY(WindowFixture::waitFor([&] { return !f.s().port.isOpen(); }));
        f.printer().setReadRate(0);
        f.printer().clearReceived();
        f.printer().reappear();
        QVERIFY(WindowFixture::waitFor([&] { return connected(f); }));
        QTest::qWait(200);
        QCOMPARE(f.printer().received(), QByteArray("<S2><SN><S2><S7>"));
    }

    // A device that appears while an exchange waits is listed once the exchange has ended.
    void changeWhileAnExchangeWaits()
    {
        WindowFixture f(2);
        f.printer(1).hangUp();
        startUp(f, m_byId.path());
        QVERIFY(f.connectTo(1));
        f.setTimeout(600);
        f.printer(0).setSilent(true);
        QTimer::singleShot(50, [&] { f.printer(1).reappear(); });
        const int before = f.messageCount();
        f.win().press(Control::RefreshInfo);
        QVERIFY(WindowFixture::waitFor([&] { return listed(f).size() == 2; }));
        const QStringList lines = f.messagesFrom(before);
        QCOMPARE(lines.last(), QString("< COM2 found!"));
        QVERIFY(lines.contains(QString("!! Timeout on COM1 @115200bps")));
    }
};

QTEST_MAIN(PortWatchTest)
#include "tst_portwatch.moc"
