// The port scan against pseudo-terminals: ports present and missing, a device that exists
// but does not open (8012) in strict, lenient and second-pass scans, no ports, a port held
// by another program, the lines naming refused devices, and the modifier keys of Refresh
// System.
#include "link/linkconstants.h"
#include "link/lockedpty.h"
#include "link/portlist.h"
#include "link/serialport.h"
#include "support/windowfixture.h"

#include <QFileInfo>
#include <QSerialPort>

#include <sys/stat.h>
#include <unistd.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QStringList entries(const QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i) + '=' + list->itemData(i).toString();
    return out;
}

QStringList foundLines(const QStringList& ports)
{
    QStringList out;
    for (const QString& port : ports)
        out << "< " + port + " found!";
    return out;
}

// While it lives the process opens files with the rights of an ordinary user (nobody) when
// it runs as root, for whom every mode bit counts; otherwise it changes nothing.
class OrdinaryUser {
public:
    OrdinaryUser() : m_wasRoot(::geteuid() == 0)
    {
        if (m_wasRoot && ::setegid(kNobody) != 0)
            qFatal("setegid failed");
        if (m_wasRoot && ::seteuid(kNobody) != 0)
            qFatal("seteuid failed");
    }
    ~OrdinaryUser()
    {
        if (m_wasRoot && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("could not become root again");
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool m_wasRoot;
};

// The device node behind a path (a simulated printer's link is a symbolic link to it).
QString nodeOf(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

class PortListTest : public QObject {
    Q_OBJECT
private slots:
    void lockedPtyGives8012()
    {
        LockedPty locked;
        QVERIFY(!locked.slave().isEmpty());
        qputenv("VOREL_PORTS", ("4=" + locked.slave()).toLocal8Bit());
        SerialPort port;
        port.portMap().refresh();
        port.setCommPort(4);
        int number = 0;
        try {
            port.open();
        } catch (const CommError& e) {
            number = e.number();
        }
        QCOMPARE(number, link::kErrDeviceNotOpen);
        QVERIFY(!port.isOpen());
    }

    void presentAndMissingPorts()
    {
        WindowFixture f(2);
        f.setPorts(QStringLiteral("1=%1,2=%2,3=%3")
                       .arg(f.printer(0).linkPath(), f.missingDevice(), f.printer(1).linkPath()));
        f.startUp();
        auto* list = f.win().list(Control::Port);
        QCOMPARE(entries(list), QStringList({"COM1=1", "COM3=3"}));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), f.printer(0).linkPath());
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), f.printer(1).linkPath());
        QCOMPARE(f.messagesFrom(1), foundLines({"COM1", "COM3"}));
        QVERIFY(f.win().isEnabled(Control::Connect));
        QVERIFY(f.win().isEnabled(Control::AutoDetect));
        QCOMPARE(f.platform.hourglassDepth, 0);
        QVERIFY(!f.s().port.isOpen());
    }

    // COM2 is a device that does not open (8012); COM1 opens when `withNormalPort`.
    void portGiving8012_data()
    {
        QTest::addColumn<bool>("withNormalPort");
        QTest::addColumn<bool>("lenient");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("strict, another port opens") << true << false << QStringList{"COM1"};
        QTest::newRow("lenient") << true << true << QStringList{"COM1", "COM2"};
        QTest::newRow("strict, second pass") << false << false << QStringList{"COM2"};
        QTest::newRow("lenient alone") << false << true << QStringList{"COM2"};
    }
    void portGiving8012()
    {
        QFETCH(bool, withNormalPort);
        QFETCH(bool, lenient);
        QFETCH(QStringList, listed);
        LockedPty locked;
        WindowFixture f(1);
        QString ports = "2=" + locked.slave();
        if (withNormalPort)
            ports = "1=" + f.printer().linkPath() + ',' + ports;
        f.setPorts(ports);
        f.startUp();
        const int before = f.messageCount();
        f.s().connection.refreshSystem(link::kDefaultMaxPort, lenient);
        QStringList shown;
        for (int i = 0; i < f.win().count(Control::Port); ++i)
            shown << f.win().entries(Control::Port).at(i);
        QCOMPARE(shown, listed);
        QCOMPARE(f.messagesFrom(before),
                 QStringList{"> Refreshing commport list..."} + foundLines(listed));
        QVERIFY(f.win().isEnabled(Control::Connect));
        QVERIFY(f.win().isEnabled(Control::AutoDetect));
    }

    void noPortsAtAll()
    {
        WindowFixture f(0);
        f.setPorts(QString());
        f.startUp();
        QCOMPARE(f.win().count(Control::Port), 0);
        QCOMPARE(f.messages(), QStringList({"** Welcome to Vorel 1.0b **",
                                            "!! No commport found on your machine!"}));
        QVERIFY(!f.win().isEnabled(Control::Connect));
        QVERIFY(!f.win().isEnabled(Control::AutoDetect));
        QVERIFY(f.win().isEnabled(Control::RefreshSystem));
        QCOMPARE(f.win().text(Control::BaudRate), QString("115200"));
        QCOMPARE(f.win().text(Control::Timeout), QString("2000"));
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // A port that another program holds is not listed, and opening it gives 8005.
    void portHeldByAnotherProgram()
    {
        MachineLockFolders qtsLocks;
        WindowFixture f(2);
        QSerialPort other(f.printer(0).linkPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        f.startUp();
        QCOMPARE(entries(f.win().list(Control::Port)), QStringList{"COM2=2"});
        f.s().port.setCommPort(1);
        int number = 0;
        try {
            f.s().port.open();
        } catch (const CommError& e) {
            number = e.number();
        }
        QCOMPARE(number, link::kErrPortInUse);
        other.close();
        f.s().connection.refreshSystem(link::kDefaultMaxPort, false);
        QCOMPARE(entries(f.win().list(Control::Port)), QStringList({"COM1=1", "COM2=2"}));
    }

    // After the scan's own lines, one line for each present device that the user may not
    // open or that another program holds; nothing for a missing device or one that fails
    // otherwise (8012), and one line per device even when the second pass probes it again.
    void refusedDevicesAreNamed_data()
    {
        QTest::addColumn<bool>("withNormalPort");
        QTest::newRow("another port opens") << true;
        QTest::newRow("no port opens, two passes") << false;
    }
    void refusedDevicesAreNamed()
    {
        QFETCH(bool, withNormalPort);
        LockedPty locked;
        MachineLockFolders qtsLocks;
        WindowFixture f(3);
        const QString normal = f.printer(0).linkPath();
        const QString held = f.printer(1).linkPath();
        const QString denied = f.printer(2).linkPath();
        // The ordinary user may open every device here but the denied one.
        QVERIFY(::chmod(QFile::encodeName(f.folder()).constData(), 0755) == 0);
        for (const QString& path : {nodeOf(normal), nodeOf(held), locked.slave()})
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(nodeOf(denied)).constData(), 0) == 0);
        // The locked device goes by a name of this test's own, as the printers do. Opening a
        // port takes a lock file named after the path in the machine's shared lock folder;
        // pseudo-terminal numbers are handed out again and again, and a lock another program
        // left for this number (one the ordinary user may not remove there) would make the
        // device read as held by another program.
        const QString lockedLink = f.folder() + QStringLiteral("/locked");
        QVERIFY(QFile::link(locked.slave(), lockedLink));
        QString ports =
            QStringLiteral("2=%1,3=%2,5=%3,7=%4").arg(f.missingDevice(), lockedLink, held, denied);
        if (withNormalPort)
            ports = "1=" + normal + ',' + ports;
        f.setPorts(ports);
        QSerialPort other(held);
        QVERIFY(other.open(QIODevice::ReadWrite));

        QStringList lines;
        {
            const OrdinaryUser user;
            f.startUp();
            lines = f.messagesFrom(1);
        }
        QStringList expected;
        if (withNormalPort)
            expected << "< COM1 found!";
        else
            expected << "< COM3 found!"; // the locked one, taken by the second pass
        // The other port's lock file names this process as its holder.
        expected << QStringLiteral("!! COM5 (%1) is in use by tst_portlist (PID %2)")
                        .arg(held)
                        .arg(QCoreApplication::applicationPid())
                 << "!! COM7 (" + denied +
                        ") is not allowed: add your user to the dialout group, then log in again";
        QCOMPARE(lines, expected);
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // Nothing is added when every device opens, nor for a device that is not there.
    void noRefusalLinesOtherwise()
    {
        WindowFixture f(1);
        f.setPorts("1=" + f.printer().linkPath() + ",2=" + f.missingDevice());
        f.startUp();
        QCOMPARE(f.messagesFrom(1), QStringList{"< COM1 found!"});
        QCOMPARE(refusalOf(link::kErrPortInUse, f.missingDevice()), Refusal::None);
        QCOMPARE(refusalOf(link::kErrNone, f.printer().linkPath()), Refusal::None);
    }

    // Shift widens the scan to 256 ports, Ctrl makes it lenient, Alt cancels both; the mouse
    // button is not examined. COM2 gives 8012, COM200 is the printer again, and COM256 is a
    // number the serial port refuses.
    void refreshSystemModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("listed");
        const int left = Qt::LeftButton;
        QTest::newRow("none") << int(Qt::NoModifier) << left << QStringList{"COM1"};
        QTest::newRow("right button")
            << int(Qt::NoModifier) << int(Qt::RightButton) << QStringList{"COM1"};
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << int(Qt::MiddleButton)
                               << QStringList{"COM1", "COM200"};
        QTest::newRow("Ctrl") << int(Qt::ControlModifier) << left << QStringList{"COM1", "COM2"};
        QTest::newRow("Shift+Ctrl") << int(Qt::ShiftModifier | Qt::ControlModifier) << left
                                    << QStringList{"COM1", "COM2", "COM200"};
        QTest::newRow("Alt") << int(Qt::AltModifier) << left << QStringList{"COM1"};
        QTest::newRow("Alt+Shift")
            << int(Qt::AltModifier | Qt::ShiftModifier) << left << QStringList{"COM1"};
        QTest::newRow("Alt+Ctrl") << int(Qt::AltModifier | Qt::ControlModifier) << left
                                  << QStringList{"COM1"};
        QTest::newRow("Alt+Shift+Ctrl")
            << int(Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier) << left
            << QStringList{"COM1"};
    }
    void refreshSystemModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(int, button);
        QFETCH(QStringList, listed);
        LockedPty locked;
        WindowFixture f(3);
        f.setPorts(QStringLiteral("1=%1,2=%2,200=%3,256=%4")
                       .arg(f.printer(0).linkPath(), locked.slave(), f.printer(1).linkPath(),
                            f.printer(2).linkPath()));
        f.startUp();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        auto* refresh = qobject_cast<QPushButton*>(f.win().widget(Control::RefreshSystem));
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QTest::mousePress(refresh, Qt::MouseButton(button), mods);
        QTest::mouseRelease(refresh, Qt::MouseButton(button), mods);
        QStringList shown;
        for (int i = 0; i < f.win().count(Control::Port); ++i)
            shown << f.win().entries(Control::Port).at(i);
        QCOMPARE(shown, listed);
        // The keyboard does not run it.
        const int before = f.messageCount();
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_Space);
        QCOMPARE(f.messageCount(), before);
    }

    // Each VOREL_PORTS entry that a scan does not use gets one line after the scan's own,
    // naming it and why: at start-up COM17 is beyond the scan; the wide scan reaches it. The
    // printer named again as COM3 is listed once.
    void unusedEntriesAreNamed()
    {
        WindowFixture f(2);
        const QString printer = f.printer(0).linkPath();
        const QString second = f.printer(1).linkPath();
        f.setPorts("1=/dev/null," + ("1=" + printer) + ",17=" + second +
                   ",300=/dev/x,2=,=,3=" + printer);
        f.startUp();
        const QStringList unusedAlways = {
            "!! VOREL_PORTS entry \"1=/dev/null\" not used: COM1 is given again later, as \"1=" +
                printer + "\"",
            "!! VOREL_PORTS entry \"2=\" not used: no device after \"=\"",
            "!! VOREL_PORTS entry \"=\" not used: no COM number before \"=\"",
            "!! VOREL_PORTS entry \"3=" + printer + "\" not used: " + printer + " is COM1 already"};
        const QString beyondAll = "!! VOREL_PORTS entry \"300=/dev/x\" not used: no scan reaches "
                                  "COM300 (the widest ends at COM256)";
        const QString beyondThisScan = "!! VOREL_PORTS entry \"17=" + second +
                                       "\" not used: this scan ends at COM16 (Shift+Refresh "
                                       "System scans to COM256)";
        QCOMPARE(f.messagesFrom(1),
                 (foundLines({"COM1"}) + unusedAlways + QStringList{beyondThisScan, beyondAll}));
        const int before = f.messageCount();
        f.s().connection.refreshSystem(link::kWideMaxPort, false);
        const QStringList wide = QStringList{"> Refreshing commport list..."} +
                                 foundLines({"COM1", "COM17"}) + unusedAlways +
                                 QStringList{beyondAll};
        QCOMPARE(f.messagesFrom(before), wide);
    }
};

QTEST_MAIN(PortListTest)
#include "tst_portlist.moc"
