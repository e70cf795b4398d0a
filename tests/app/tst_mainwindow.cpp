// The main window: its state at the end of start-up, the tab gating, the key filter of the
// connection lists, Enter pressing Connect, and the ways out.
#include "app/buildsettings.h"
#include "app/formpictures.h"
#include "app/monitorwindow.h"
#include "app/startupwork.h"
#include "support/windowfixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QSerialPort>
#include <QTableView>
#include <QTimer>

using namespace vorel;
using namespace vorel::test;

namespace {

QList<bool> tabsEnabled(const WindowDriver& win)
{
    QList<bool> out;
    for (int i = 0; i < win.tabs()->count(); ++i)
        out << win.tabs()->isTabEnabled(i);
    return out;
}

void showWindow(WindowFixture& f)
{
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
}

// The focusable objects without a name that assistive technology finds under `root`, each as
// its path of roles and names; `focusable` counts those it found.
QStringList unnamedFocusable(QAccessibleInterface* root, int& focusable, const QString& path = {})
{
    QStringList unnamed;
    if (root == nullptr)
        return unnamed;
    const QString here = path + '/' + qAccessibleRoleString(root->role()) + " \"" +
                         root->text(QAccessible::Name) + '"';
    const QAccessible::State state = root->state();
    if (state.focusable && !state.invisible) {
        ++focusable;
        if (root->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << here;
    }
    // The rows of a list or table are its data, not controls.
    if (root->tableInterface() != nullptr || root->role() == QAccessible::List)
        return unnamed;
    for (int i = 0; i < root->childCount(); ++i)
        unnamed << unnamedFocusable(root->child(i), focusable, here);
    return unnamed;
}

// Counts the calls that enable the printer tabs.
class TabCountingWindow : public MainWindow {
public:
    using MainWindow::MainWindow;
    void setPrinterTabs(bool on) override
    {
        tabsOn += on ? 1 : 0;
        MainWindow::setPrinterTabs(on);
    }
    int tabsOn = 0;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Each picture of the window is the one its file holds, as Qt reads that file by itself;
    // the pictures read on the start-up's own thread are the same.
    void pictures_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<QString>("file");
        QTest::newRow("banner") << int(Control::Banner) << ":/banner.png";
        QTest::newRow("Stop search") << int(Control::StopSearch) << ":/stop.png";
        QTest::newRow("logo drop") << int(Control::LogoDrop) << ":/droplogo.png";
        QTest::newRow("font drop") << int(Control::FontDrop) << ":/dropfont.png";
        QTest::newRow("Quit") << int(Control::Quit) << ":/quit.png";
    }
    void pictures()
    {
        QFETCH(int, control);
        QFETCH(QString, file);
        WindowFixture f;
        f.startUp();
        const QImage expected = QImage(file).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!expected.isNull());
        QWidget* w = f.win().widget(Control(control));
        QImage shown;
        if (auto* label = qobject_cast<QLabel*>(w))
            shown = label->pixmap().toImage();
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            shown = button->icon().pixmap(expected.size()).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);

        StartUpWork work;
        const FormPictures& read = work.pictures();
        const QImage* fromThread = nullptr;
        switch (Control(control)) {
        case Control::Banner:
            fromThread = &read.banner;
            break;
        case Control::StopSearch:
            fromThread = &read.stop;
            break;
        case Control::LogoDrop:
            fromThread = &read.dropLogo;
            break;
        case Control::FontDrop:
            fromThread = &read.dropFont;
            break;
        default:
            fromThread = &read.quit;
            break;
        }
        QCOMPARE(fromThread->convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
    }

    void startUpState()
    {
        WindowFixture f(2);
        f.startUp();
        const WindowDriver win = f.win();
        QCOMPARE(win.tabs()->count(), 5);
        QCOMPARE(win.tab(), Tab::Connection);
        QCOMPARE(tabsEnabled(win), QList<bool>({true, false, false, false, true}));
        QCOMPARE(win.text(Control::Port), QString("COM1"));
        QCOMPARE(win.text(Control::BaudRate), QString("115200"));
        QCOMPARE(win.count(Control::BaudRate), 8);
        QCOMPARE(win.list(Control::BaudRate)->itemData(0).toInt(), 1200);
        QCOMPARE(win.list(Control::BaudRate)->currentData().toInt(), 115200);
        QCOMPARE(win.text(Control::Parity), QString("N"));
        QCOMPARE(win.count(Control::Parity), 3);
        QCOMPARE(win.text(Control::DataBits), QString("8"));
        QCOMPARE(win.text(Control::StopBits), QString("1"));
        QCOMPARE(win.entries(Control::StopBits).at(1), QString("1.5"));
        QCOMPARE(win.text(Control::Timeout), QString("2000"));
        QCOMPARE(win.caption(Control::ConnectionStatus), QString("Not connected"));
        QVERIFY(win.caption(Control::CommSettings).isEmpty());
        QVERIFY(win.caption(Control::FreeMemory).isEmpty());
        QVERIFY(win.isEnabled(Control::Connect));
        QVERIFY(win.isEnabled(Control::AutoDetect));
        QVERIFY(!win.isEnabled(Control::Disconnect));
        QVERIFY(!win.isEnabled(Control::RefreshInfo));
        QVERIFY(win.isEnabled(Control::RefreshSystem));
        QVERIFY(win.widget(Control::StopSearch)->isHidden());
        QCOMPARE(win.text(Control::Version), QString("Vorel 1.0b *BETA BUILD*"));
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
        const Exchange& ex = f.s().exchange;
        QCOMPARE(ex.busy(), true);
        QCOMPARE(ex.timerArmed(), false);
        QCOMPARE(ex.timedOut(), false);
        QCOMPARE(f.s().autodetect.searchRunning(), false);
        QCOMPARE(f.s().state.commTimeout, 2000);
        QVERIFY(!f.s().timer1.isActive());
        QVERIFY(!f.s().port.isOpen());
        // The output buffer's 2048 bytes show in how a long text goes out: see the exchange's
        // piece-by-piece test.
        QCOMPARE(f.s().port.handshaking(), 2);
        QCOMPARE(f.s().port.rThreshold(), 1);
        QVERIFY(f.s().port.rtsEnable());
        QVERIFY(f.platform.questionsAsked.isEmpty());
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // What assistive technology reads: every control that takes the focus, in both windows and
    // on every tab, has a name; the log pane is a read-only text whose text is the log's,
    // after lines came and after a Clear.
    void assistiveTechnologyReadsBothWindows()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QVERIFY(f.connectTo(1));
        f.window->showLineMonitor();
        QVERIFY(QTest::qWaitForWindowExposed(f.window->lineMonitor()));
        for (int tab = 0; tab < f.win().tabs()->count(); ++tab) {
            f.win().tabs()->setCurrentIndex(tab);
            int focusable = 0;
            const QStringList unnamed =
                unnamedFocusable(QAccessible::queryAccessibleInterface(f.window.get()), focusable);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
            QVERIFY(focusable > 10);
        }
        int focusable = 0;
        const QStringList unnamed = unnamedFocusable(
            QAccessible::queryAccessibleInterface(f.window->lineMonitor()), focusable);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join('\n')));
        QVERIFY(focusable >= 4);
        QCOMPARE(QAccessible::queryAccessibleInterface(&f.window->lineMonitor()->view())
                     ->text(QAccessible::Name),
                 QString("Recorded lines"));

        QAccessibleInterface* log =
            QAccessible::queryAccessibleInterface(f.win().widget(Control::Log));
        QCOMPARE(log->text(QAccessible::Name), QString("Log"));
        QCOMPARE(log->role(), QAccessible::EditableText);
        QVERIFY(log->state().readOnly && log->state().multiLine);
        QAccessibleTextInterface* text = log->textInterface();
        QVERIFY(text != nullptr);
        const QString logText = f.s().log.text();
        QVERIFY(logText.contains("> Connected on COM1"));
        QCOMPARE(text->text(0, text->characterCount()), logText);
        f.platform.questionAnswers << true;
        f.win().press(Control::ClearLog);
        QCOMPARE(text->characterCount(), 0);
        f.win().press(Control::RefreshInfo);
        QVERIFY(text->characterCount() > 0);
        QCOMPARE(text->text(0, text->characterCount()), f.s().log.text());
    }

    // In the window, the find bar's keys stay in it: Enter finds the next match and does not
    // press Connect, Escape closes the bar and leaves the window as it was.
    void findBarKeysStayInTheLog()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* log = qobject_cast<LogPane*>(f.win().widget(Control::Log));
        log->setFocus(Qt::TabFocusReason);
        QTest::keyClick(log, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(log->isFindOpen());
        QLineEdit* edit = log->findEdit();
        QVERIFY(edit->hasFocus());
        QTest::keyClicks(edit, "com");
        const qsizetype lines = f.messages().size();
        const qsizetype first = log->caretPosition();
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(log->caretPosition() > first);
        QTest::keyClick(edit, Qt::Key_Enter);
        QVERIFY(!f.s().port.isOpen());
        QCOMPARE(f.messages().size(), lines);
        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!log->isFindOpen());
        QVERIFY(log->hasFocus());
        QVERIFY(f.window->isVisible());
    }

    // The window opens at the form's size with every control in its place, and that is its
    // smallest size. Made larger, the log's frame and pane take the new width and height,
    // Clear keeps its corner of the frame and the bottom band with the Quit picture stays at
    // the bottom; nothing else moves.
    void windowGrowsIntoTheLog()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        const WindowDriver win = f.win();
        const auto at = [&](Control c) { return win.widget(c)->geometry(); };
        QCOMPARE(f.window->size(), QSize(504, 540));
        QCOMPARE(f.window->minimumSize(), QSize(504, 540));
        QVERIFY(f.window->maximumWidth() > 1280 && f.window->maximumHeight() > 900);
        QList<QWidget*> others;
        QList<QRect> placed;
        for (QWidget* w : f.window->findChildren<QWidget*>()) {
            if (w->parentWidget() == f.window.get() && w != win.widget(Control::LogFrame) &&
                w != win.widget(Control::BottomBand) && w != win.widget(Control::Quit) &&
                w != win.widget(Control::Banner) && w != win.tabs()) {
                others << w;
                placed << w->geometry();
            }
        }
        QVERIFY(others.contains(win.widget(Control::InfoFrame)));
        QCOMPARE(at(Control::Banner), QRect(0, 0, 504, 98));
        QCOMPARE(win.tabs()->geometry(), QRect(8, 104, 489, 249));
        const auto picture = [&] {
            return static_cast<QLabel*>(win.widget(Control::Banner))
                ->pixmap()
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage banner = picture();
        QCOMPARE(at(Control::LogFrame), QRect(232, 360, 266, 129));
        QCOMPARE(at(Control::Log), QRect(8, 16, 249, 81));
        QCOMPARE(at(Control::ClearLog), QRect(208, 104, 49, 17));
        QCOMPARE(at(Control::BottomBand), QRect(0, 496, 505, 49));
        QCOMPARE(at(Control::Quit), QRect(208, 504, 74, 30));
        for (int i = 0; i < 40; ++i)
            f.s().log.writeLog("> line " + QString::number(i), false);

        f.window->resize(1280, 900);
        QCOMPARE(at(Control::LogFrame), QRect(232, 360, 266 + 776, 129 + 360));
        QCOMPARE(at(Control::Log), QRect(8, 16, 249 + 776, 81 + 360));
        QCOMPARE(at(Control::ClearLog), QRect(208 + 776, 104 + 360, 49, 17));
        QCOMPARE(at(Control::BottomBand), QRect(0, 856, 1281, 49));
        QCOMPARE(at(Control::Quit), QRect(208 + 388, 864, 74, 30));
        // The banner's band and the tabs take the width: the name stays on the left, the
        // printer's picture goes to the right end, the band between them is drawn on; the
        // tabs' pages keep their controls in place.
        QCOMPARE(at(Control::Banner), QRect(0, 0, 1280, 98));
        QCOMPARE(win.tabs()->geometry(), QRect(8, 104, 489 + 776, 249));
        const QImage wide = picture();
        QCOMPARE(wide.width(), 1280);
        QCOMPARE(wide.copy(0, 0, 300, 98), banner.copy(0, 0, 300, 98));
        QCOMPARE(wide.copy(1280 - 204, 0, 204, 98), banner.copy(300, 0, 204, 98));
        for (const int x : {300, 640, 1075})
            QCOMPARE(wide.copy(x, 0, 1, 98), banner.copy(300, 0, 1, 98));
        for (int i = 0; i < others.size(); ++i)
            QCOMPARE(others[i]->geometry(), placed[i]);
        // The last line of the log is still in view, in the larger pane.
        LogPane* pane = win.logPane();
        const QRectF view = pane->viewport()->rect();
        QVERIFY(view.contains(pane->rowRects(pane->store()->lineCount() - 1).last()));

        // Smaller again, back to the form.
        f.window->resize(504, 540);
        QCOMPARE(at(Control::Log), QRect(8, 16, 249, 81));
        QCOMPARE(picture(), banner);
        QCOMPARE(win.tabs()->geometry(), QRect(8, 104, 489, 249));
        QCOMPARE(at(Control::Quit), QRect(208, 504, 74, 30));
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
        const WindowDriver win = f.win();
        for (int tab = 1; tab <= 3; ++tab)
            win.tabs()->setTabEnabled(tab, true);
        win.showTab(Tab::FontsLogos);
        for (int tab = 1; tab <= 3; ++tab)
            win.tabs()->setTabEnabled(tab, startEnabled);
        if (!startEnabled)
            win.showTab(Tab::Connection);
        win.setBocaTabs(state);
        QCOMPARE(tabsEnabled(win),
                 QList<bool>({true, enabledAfter, enabledAfter, enabledAfter, true}));
        QCOMPARE(int(win.tab()), currentAfter);
    }

    // A link made by Connect or found by the search enables the printer tabs once.
    void printerTabsEnabledOnce_data()
    {
        QTest::addColumn<Control>("button");
        QTest::newRow("Connect") << Control::Connect;
        QTest::newRow("the search") << Control::AutoDetect;
    }
    void printerTabsEnabledOnce()
    {
        QFETCH(Control, button);
        WindowFixture f(1);
        auto window = std::make_unique<TabCountingWindow>(f.platform);
        TabCountingWindow& counted = *window;
        f.window = std::move(window);
        f.window->startUp();
        f.win().press(button);
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
        QCOMPARE(tabsEnabled(f.win()), QList<bool>({true, true, true, true, true}));
        QCOMPARE(counted.tabsOn, 1);
    }

    // Typed characters never reach the connection lists (a list would otherwise jump to the
    // entry starting with the letter or digit).
    void listsTakeNoTypedCharacters_data()
    {
        QTest::addColumn<Control>("list");
        QTest::addColumn<QString>("typed");
        QTest::newRow("port") << Control::Port << "c2";
        QTest::newRow("baud rate") << Control::BaudRate << "1 9";
        QTest::newRow("parity") << Control::Parity << "eoE";
        QTest::newRow("data bits") << Control::DataBits << "7";
        QTest::newRow("stop bits") << Control::StopBits << "2";
    }
    void listsTakeNoTypedCharacters()
    {
        QFETCH(Control, list);
        QFETCH(QString, typed);
        WindowFixture f(2);
        f.startUp();
        showWindow(f);
        QComboBox* box = f.win().list(list);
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
        QTest::addColumn<Control>("list");
        QTest::addColumn<int>("key");
        QTest::newRow("port, Return") << Control::Port << int(Qt::Key_Return);
        QTest::newRow("baud rate, Enter") << Control::BaudRate << int(Qt::Key_Enter);
        QTest::newRow("stop bits, Return") << Control::StopBits << int(Qt::Key_Return);
    }
    void enterInAListPressesConnect()
    {
        QFETCH(Control, list);
        QFETCH(int, key);
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QComboBox* box = f.win().list(list);
        box->setFocus();
        QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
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
        f.win().press(Control::Quit);
        const QStringList asked =
            connect ? QStringList{"Quit?|COM3 is open, quitting VOREl will close it.\r\nQuit?"}
                    : QStringList{};
        QCOMPARE(f.platform.questionsAsked, asked);
        QCOMPARE(f.platform.exited, ends);
        QCOMPARE(f.window->isVisible(), !ends);
        QCOMPARE(f.s().port.isOpen(), connect && !ends);
        QCOMPARE(f.s().log.text(), logBefore);
        if (connect && !ends)
            QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
    }

    // The drop pictures are in the tab order, show the focus, and Enter or Space opens the
    // file dialog; the focus is on the picture again after it.
    void dropPicturesByKeyboard_data()
    {
        QTest::addColumn<Control>("picture");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("dialogTitle");
        QTest::newRow("logo, Return") << Control::LogoDrop << int(Qt::Key_Return) << "PCX";
        QTest::newRow("logo, Space") << Control::LogoDrop << int(Qt::Key_Space) << "PCX";
        QTest::newRow("font, Enter") << Control::FontDrop << int(Qt::Key_Enter) << "TTF";
    }
    void dropPicturesByKeyboard()
    {
        QFETCH(Control, picture);
        QFETCH(int, key);
        QFETCH(QString, dialogTitle);
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QVERIFY(f.connectTo(1));
        f.win().showTab(Tab::FontsLogos);
        // Shift+Tab from the first delete button goes back over the font, then the logo.
        f.win().widget(Control::DeleteLogos)->setFocus();
        QTest::keyClick(f.win().widget(Control::DeleteLogos), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::FontDrop));
        QTest::keyClick(f.win().widget(Control::FontDrop), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::LogoDrop));

        QWidget* target = f.win().widget(picture);
        target->setFocus();
        f.platform.whileAsking = [&] { showBoxOver(f.window.get()); };
        const int before = f.messageCount();
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(f.platform.openFilesAsked.size(), 1);
        QVERIFY2(f.platform.openFilesAsked.first().contains(dialogTitle),
                 qPrintable(f.platform.openFilesAsked.first()));
        QCOMPARE(f.messagesFrom(before), QStringList()); // cancelled: nothing else ran
        QVERIFY(
            WindowFixture::waitFor([&] { return QApplication::activeWindow() == f.window.get(); }));
        QTest::qWait(20);
        QCOMPARE(QApplication::focusWidget(), target);
    }

    // The pictures and the log pane, whose own look shows no focus, get a frame while they
    // have it.
    void focusMarks_data()
    {
        QTest::addColumn<Control>("control");
        QTest::newRow("logo picture") << Control::LogoDrop;
        QTest::newRow("font picture") << Control::FontDrop;
        QTest::newRow("Quit picture") << Control::Quit;
        QTest::newRow("log pane") << Control::Log;
    }
    void focusMarks()
    {
        QFETCH(Control, control);
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        QVERIFY(f.connectTo(1));
        QWidget* target = f.win().widget(control);
        f.win().showTab(Tab::FontsLogos);
        QWidget* mark = f.win().focusMark(control);
        QVERIFY(mark != nullptr);
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->geometry(), target->rect());
        f.win().widget(Control::ClearLog)->setFocus(Qt::TabFocusReason);
        QVERIFY(!mark->isVisible());
    }

    // A question whose Yes deletes something has No as its default button, so Enter alone
    // keeps; the other questions keep Yes.
    void destructiveQuestionsDefaultToNo_data()
    {
        QTest::addColumn<Control>("button");
        QTest::addColumn<bool>("defaultNo");
        QTest::newRow("delete all logos") << Control::DeleteLogos << true;
        QTest::newRow("delete all fonts") << Control::DeleteFonts << true;
        QTest::newRow("clear memory") << Control::ClearMemory << true;
        QTest::newRow("clear the log") << Control::ClearLog << true;
        QTest::newRow("autodetect closes the link") << Control::AutoDetect << false;
        QTest::newRow("quit") << Control::Quit << false;
    }
    void destructiveQuestionsDefaultToNo()
    {
        QFETCH(Control, button);
        QFETCH(bool, defaultNo);
        WindowFixture f(1);
        f.startUp();
        QVERIFY(f.connectTo(1));
        f.printer().clearReceived();
        f.win().press(button);
        QCOMPARE(f.platform.questionDefaultsNo, QList<bool>{defaultNo});
        QTest::qWait(50);
        QVERIFY(f.printer().received().isEmpty()); // answered No
    }

    // A press and release on Refresh System while it is disabled (during a search) does
    // nothing; enabled, it rescans.
    void refreshSystemDisabledDoesNothing()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        auto* refresh = qobject_cast<QPushButton*>(f.win().widget(Control::RefreshSystem));
        refresh->setEnabled(false);
        const int before = f.messageCount();
        QTest::mousePress(refresh, Qt::LeftButton);
        QTest::mouseRelease(refresh, Qt::LeftButton);
        QCOMPARE(f.messageCount(), before);
        refresh->setEnabled(true);
        QTest::mousePress(refresh, Qt::LeftButton);
        QTest::mouseRelease(refresh, Qt::LeftButton);
        QVERIFY(f.messagesFrom(before).contains("> Refreshing commport list..."));
    }

    // The pointer is busy while Connect waits for the printer's answer and back after the
    // timeout; the focus stays on Connect.
    void connectShowsTheBusyPointer()
    {
        WindowFixture f(1);
        f.printer().setSilent(true);
        f.startUp();
        showWindow(f);
        f.setTimeout(300);
        int during = -1;
        QTimer::singleShot(100, [&] { during = f.platform.hourglassDepth; });
        f.win().widget(Control::Connect)->setFocus();
        QTest::keyClick(f.win().widget(Control::Connect), Qt::Key_Space);
        QCOMPARE(during, 1);
        QCOMPARE(f.platform.hourglassDepth, 0);
        QVERIFY(f.messages().contains("!! Timeout on COM1 @115200bps"));
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::Connect));
    }

    // Connected from the keyboard, the focus goes to Disconnect; disconnected, back to
    // Connect.
    void focusFollowsConnectAndDisconnect()
    {
        WindowFixture f(1);
        f.startUp();
        showWindow(f);
        f.win().widget(Control::Connect)->setFocus();
        QTest::keyClick(f.win().widget(Control::Connect), Qt::Key_Space);
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Connected"));
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::Disconnect));
        QTest::keyClick(f.win().widget(Control::Disconnect), Qt::Key_Space);
        QCOMPARE(f.win().caption(Control::ConnectionStatus), QString("Not connected"));
        QCOMPARE(QApplication::focusWidget(), f.win().widget(Control::Connect));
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
