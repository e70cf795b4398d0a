// The port scan against pseudo-terminals: ports present and missing, a device that exists
// but does not open (8012) in strict, lenient and second-pass scans, no ports, a port held
// by another program, and the modifier keys of Refresh System.
#include "link/linkconstants.h"
#include "link/lockedpty.h"
#include "link/serialport.h"
#include "support/windowfixture.h"

#include <QSerialPort>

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
        QComboBox* list = f.ui().cb_commport;
        QCOMPARE(entries(list), QStringList({"COM1=1", "COM3=3"}));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), f.printer(0).linkPath());
        QCOMPARE(list->itemData(1, Qt::ToolTipRole).toString(), f.printer(1).linkPath());
        QCOMPARE(f.messagesFrom(1), foundLines({"COM1", "COM3"}));
        QVERIFY(f.ui().btn_connect->isEnabled());
        QVERIFY(f.ui().btn_autoDetect->isEnabled());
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
        for (int i = 0; i < f.ui().cb_commport->count(); ++i)
            shown << f.ui().cb_commport->itemText(i);
        QCOMPARE(shown, listed);
        QCOMPARE(f.messagesFrom(before),
                 QStringList{"> Refreshing commport list..."} + foundLines(listed));
        QVERIFY(f.ui().btn_connect->isEnabled());
        QVERIFY(f.ui().btn_autoDetect->isEnabled());
    }

    void noPortsAtAll()
    {
        WindowFixture f(0);
        f.setPorts(QString());
        f.startUp();
        QCOMPARE(f.ui().cb_commport->count(), 0);
        QCOMPARE(f.messages(), QStringList({"** Welcome to Vorel 1.0b **",
                                            "!! No commport found on your machine!"}));
        QVERIFY(!f.ui().btn_connect->isEnabled());
        QVERIFY(!f.ui().btn_autoDetect->isEnabled());
        QVERIFY(f.ui().btn_refreshsystem->isEnabled());
        QCOMPARE(f.ui().cb_baudrate->currentText(), QString("115200"));
        QCOMPARE(f.ui().txt_timeout->text(), QString("2000"));
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // A port that another program holds is not listed, and opening it gives 8005.
    void portHeldByAnotherProgram()
    {
        WindowFixture f(2);
        QSerialPort other(f.printer(0).linkPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        f.startUp();
        QCOMPARE(entries(f.ui().cb_commport), QStringList{"COM2=2"});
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
        QCOMPARE(entries(f.ui().cb_commport), QStringList({"COM1=1", "COM2=2"}));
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
        WindowFixture f(1);
        const QString printer = f.printer().linkPath();
        f.setPorts(QStringLiteral("1=%1,2=%2,200=%1,256=%1").arg(printer, locked.slave()));
        f.startUp();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QPushButton* refresh = f.ui().btn_refreshsystem;
        const auto mods = Qt::KeyboardModifiers(modifiers);
        QTest::mousePress(refresh, Qt::MouseButton(button), mods);
        QTest::mouseRelease(refresh, Qt::MouseButton(button), mods);
        QStringList shown;
        for (int i = 0; i < f.ui().cb_commport->count(); ++i)
            shown << f.ui().cb_commport->itemText(i);
        QCOMPARE(shown, listed);
        // The keyboard does not run it.
        const int before = f.messageCount();
        refresh->setFocus();
        QTest::keyClick(refresh, Qt::Key_Space);
        QCOMPARE(f.messageCount(), before);
    }
};

QTEST_MAIN(PortListTest)
#include "tst_portlist.moc"
