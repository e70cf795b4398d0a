// The main window: its state at the end of start-up, the tab gating, the key filter of the
// connection lists, Enter pressing Connect, and the ways out.
#include "app/bocatabs.h"
#include "app/buildsettings.h"
#include "support/windowfixture.h"

#include <QAbstractItemView>
#include <QSerialPort>

using namespace vorel;
using namespace vorel::test;

namespace {

QList<bool> tabsEnabled(const Ui::frm_main& ui)
{
    QList<bool> out;
    for (int i = 0; i < ui.SSTab1->count(); ++i)
        out << ui.SSTab1->isTabEnabled(i);
    return out;
}

void showWindow(WindowFixture& f)
{
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startUpState()
    {
        WindowFixture f(2);
        f.startUp();
        Ui::frm_main& ui = f.ui();
        QCOMPARE(ui.SSTab1->count(), 5);
        QCOMPARE(ui.SSTab1->currentIndex(), 0);
        QCOMPARE(tabsEnabled(ui), QList<bool>({true, false, false, false, true}));
        QCOMPARE(ui.cb_commport->currentText(), QString("COM1"));
        QCOMPARE(ui.cb_baudrate->currentText(), QString("115200"));
        QCOMPARE(ui.cb_baudrate->count(), 8);
        QCOMPARE(ui.cb_baudrate->itemData(0).toInt(), 1200);
        QCOMPARE(ui.cb_baudrate->currentData().toInt(), 115200);
        QCOMPARE(ui.cb_paritybit->currentText(), QString("N"));
        QCOMPARE(ui.cb_paritybit->count(), 3);
        QCOMPARE(ui.cb_databit->currentText(), QString("8"));
        QCOMPARE(ui.cb_stopbit->currentText(), QString("1"));
        QCOMPARE(ui.cb_stopbit->itemText(1), QString("1.5"));
        QCOMPARE(ui.txt_timeout->text(), QString("2000"));
        QCOMPARE(ui.lbl_connectionStatus->text(), QString("Not connected"));
        QVERIFY(ui.lbl_commSettings->text().isEmpty());
        QVERIFY(ui.lbl_bocaFreeMemory->text().isEmpty());
        QVERIFY(ui.btn_connect->isEnabled());
        QVERIFY(ui.btn_autoDetect->isEnabled());
        QVERIFY(!ui.btn_disconnect->isEnabled());
        QVERIFY(!ui.btn_refreshinfo->isEnabled());
        QVERIFY(ui.btn_refreshsystem->isEnabled());
        QVERIFY(ui.btn_stopSearch->isHidden());
        QCOMPARE(ui.Label11->text(), QString("Vorel 1.0b *BETA BUILD*"));
        QCOMPARE(f.window->windowTitle(),
                 "Vorel 1.0b [" + QString::fromUtf8(build::kMakerLine) + "]");
        QCOMPARE(f.platform.informations,
                 QStringList{"Testing version only!|"
                             "This version is for internal use only, please do not distribute."
                             "\r\nReport any bugs to " +
                             QString::fromUtf8(build::kContactAddress) +
                             ".\r\n\r\nNext stable and distributable version: 1.0"});
        QCOMPARE(f.messages(),
                 QStringList({"** Welcome to Vorel 1.0b **", "< COM1 found!", "< COM2 found!"}));
        const LinkState& st = f.s().state;
        QCOMPARE(st.appVersion, QString("1.0b"));
        QCOMPARE(st.exchangeBusy, true);
        QCOMPARE(st.timerArmed, false);
        QCOMPARE(st.timedOut, false);
        QCOMPARE(st.searchRunning, false);
        QCOMPARE(st.commTimeout, 2000);
        QCOMPARE(f.s().timer1.interval(), 2000);
        QVERIFY(!f.s().timer1.isActive());
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.s().port.outBufferSize(), 2048);
        QCOMPARE(f.s().port.handshaking(), 2);
        QCOMPARE(f.s().port.rThreshold(), 1);
        QVERIFY(f.s().port.rtsEnable());
        QVERIFY(f.platform.questionsAsked.isEmpty());
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // Bytes the printer sends before the first exchange of the run are not reported.
    void noReportBeforeTheFirstExchange()
    {
        WindowFixture f(1);
        f.startUp();
        const int before = f.messageCount();
        f.s().port.setCommPort(1);
        f.s().port.open();
        f.printer().sendStatus(QByteArray("\x11"));
        QTest::qWait(900);
        QCOMPARE(f.messageCount(), before);
        f.s().port.close();
    }

    void setBocaTabs_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("startEnabled");
        QTest::addColumn<bool>("enabledAfter");
        QTest::addColumn<int>("currentAfter");
        QTest::newRow("OFF") << "OFF" << true << false << 0;
        QTest::newRow("Off") << "Off" << true << false << 0;
        QTest::newRow("off") << "off" << true << false << 0;
        QTest::newRow("ON") << "ON" << false << true << 0;
        QTest::newRow("On") << "On" << false << true << 0;
        QTest::newRow("on, tab 2 in front stays") << "on" << true << true << 2;
        QTest::newRow("empty, enabled") << "" << true << true << 2;
        QTest::newRow("empty, disabled") << "" << false << false << 0;
        QTest::newRow("yes") << "yes" << true << true << 2;
    }
    void setBocaTabs()
    {
        QFETCH(QString, state);
        QFETCH(bool, startEnabled);
        QFETCH(bool, enabledAfter);
        QFETCH(int, currentAfter);
        WindowFixture f(0);
        f.setPorts(QString());
        f.startUp();
        Ui::frm_main& ui = f.ui();
        for (int tab = 1; tab <= 3; ++tab)
            ui.SSTab1->setTabEnabled(tab, true);
        ui.SSTab1->setCurrentIndex(2);
        for (int tab = 1; tab <= 3; ++tab)
            ui.SSTab1->setTabEnabled(tab, startEnabled);
        if (!startEnabled)
            ui.SSTab1->setCurrentIndex(0);
        vorel::setBocaTabs(ui, state);
        QCOMPARE(tabsEnabled(ui),
                 QList<bool>({true, enabledAfter, enabledAfter, enabledAfter, true}));
        QCOMPARE(ui.SSTab1->currentIndex(), currentAfter);
    }

    // Typed characters never reach the connection lists (a list would otherwise jump to the
    // entry starting with the letter or digit).
    void listsTakeNoTypedCharacters_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("typed");
        QTest::newRow("port") << "cb_commport"
                              << "c2";
        QTest::newRow("baud rate") << "cb_baudrate"
                                   << "1 9";
        QTest::newRow("parity") << "cb_paritybit"
                                << "eoE";
        QTest::newRow("data bits") << "cb_databit"
                                   << "7";
        QTest::newRow("stop bits") << "cb_stopbit"
                                   << "2";
    }
    void listsTakeNoTypedCharacters()
    {
        QFETCH(QString, list);
        QFETCH(QString, typed);
        WindowFixture f(2);
        f.startUp();
        showWindow(f);
        auto* box = f.window->findChild<QComboBox*>(list);
        QVERIFY(box != nullptr);
        box->setFocus();
        const QString before = box->currentText();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->currentText(), before);
        QVERIFY(!box->view()->isVisible());
        // The arrow keys still choose.
        QTest::keyClick(box, box->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(box->currentText() != before);
    }

    void enterInAListPressesConnect_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("key");
        QTest::newRow("port, Return") << "cb_commport" << int(Qt::Key_Return);
        QTest::newRow("baud rate, Enter") << "cb_baudrate" << int(Qt::Key_Enter);
        QTest::newRow("stop bits, Return") << "cb_stopbit" << int(Qt::Key_Return);
    }
    void enterInAListPressesConnect()
    {
        QFETCH(QString, list);
        QFETCH(int, key);
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        auto* box = f.window->findChild<QComboBox*>(list);
        box->setFocus();
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(f.ui().lbl_connectionStatus->text(), QString("Connected"));
        QVERIFY(f.messages().contains("> Connected on COM1"));
        // Once connected, Connect is disabled and Enter does nothing.
        const int before = f.messageCount();
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(f.messageCount(), before);
    }

    void quit_data()
    {
        QTest::addColumn<bool>("connect");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("port closed") << false << false << true;
        QTest::newRow("port open, No") << true << false << false;
        QTest::newRow("port open, Yes") << true << true << true;
    }
    void quit()
    {
        QFETCH(bool, connect);
        QFETCH(bool, answer);
        QFETCH(bool, ends);
        WindowFixture f(1);
        f.setPorts("3=" + f.printer().linkPath());
        f.startUp();
        showWindow(f);
        if (connect)
            QVERIFY(f.connectTo(3));
        const QString logBefore = f.s().log.text();
        f.platform.questionAnswers = {answer};
        f.ui().img_exit->click();
        const QStringList asked =
            connect ? QStringList{"Quit?|COM3 is open, quitting VOREl will close it.\r\nQuit?"}
                    : QStringList{};
        QCOMPARE(f.platform.questionsAsked, asked);
        QCOMPARE(f.platform.exited, ends);
        QCOMPARE(f.window->isVisible(), !ends);
        QCOMPARE(f.s().port.isOpen(), connect && !ends);
        QCOMPARE(f.s().log.text(), logBefore);
        if (connect && !ends)
            QCOMPARE(f.ui().lbl_connectionStatus->text(), QString("Connected"));
    }

    void closingTheWindowClosesThePort()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QVERIFY(f.connectTo(1));
        const int before = f.messageCount();
        QVERIFY(f.window->close());
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.messageCount(), before);
        QVERIFY(f.platform.questionsAsked.isEmpty());
        // The printer side sees the line go: it can be opened by someone else at once.
        QSerialPort other(f.printer().linkPath());
        QVERIFY(other.open(QIODevice::ReadWrite));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
