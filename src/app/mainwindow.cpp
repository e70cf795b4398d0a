#include "app/mainwindow.h"

#include "app/accessiblevalues.h"
#include "app/appconstants.h"
#include "app/bocatabs.h"
#include "app/buildsettings.h"
#include "app/formpictures.h"
#include "app/logrecorder.h"
#include "app/monitorwindow.h"
#include "app/qtplatformservices.h"
#include "app/session.h"
#include "app/shiftstate.h"
#include "app/timeoutbox.h"
#include "link/linkconstants.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include <limits>

namespace vorel {

namespace {

// A frame drawn over a control while it has the keyboard focus, for controls whose own look
// shows none (the pictures, the log pane). It lets every mouse event and every drop through,
// and, being a focus frame, is no object of its own for assistive technology.
class FocusMark : public QFocusFrame {
public:
    explicit FocusMark(QWidget* target) : QFocusFrame(target)
    {
        setObjectName(target->objectName() + QStringLiteral("_focusMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_AcceptDrops, false);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        hide();
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* target = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            setGeometry(target->rect());
            show();
            raise();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(target->rect());
            break;
        default:
            break;
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Active, QPalette::Highlight), kWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.drawRect(QRectF(rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2));
    }

private:
    static constexpr qreal kWidth = 2;
};

// Whether the keyboard focus can be given to `w` now.
bool canTakeFocus(const QWidget* w)
{
    return w != nullptr && w->isEnabled() && w->isVisible() && w->focusPolicy() != Qt::NoFocus;
}

// The status while not connected: waiting for the port a lost link may come back on.
QString notConnectedStatus(int waitingFor)
{
    return waitingFor > 0 ? QStringLiteral("Waiting for COM%1…").arg(waitingFor)
                          : QStringLiteral("Not connected");
}

// The banner's column between the name on its left and the printer on its right (pixels).
constexpr int kBannerSplitX = 300;

// The banner drawn `width` wide: its left part (the name) and its right part (the picture of
// the printer) as they are, the band between them drawn on from the column where they meet.
QPixmap widenedBanner(const QPixmap& banner, int width)
{
    const int split = kBannerSplitX;
    if (banner.isNull() || width <= banner.width() || split <= 0 || split >= banner.width())
        return banner;
    const qreal ratio = banner.devicePixelRatio();
    QPixmap out(QSize(width, banner.height() / int(ratio)) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    const int h = int(banner.height() / ratio);
    const int tail = int(banner.width() / ratio) - split;
    painter.drawPixmap(QRect(0, 0, split, h), banner,
                       QRect(0, 0, int(split * ratio), banner.height()));
    painter.drawPixmap(QRect(split, 0, width - split - tail, h), banner,
                       QRect(int(split * ratio), 0, 1, banner.height()));
    painter.drawPixmap(QRect(width - tail, 0, tail, h), banner,
                       QRect(int(split * ratio), 0, int(tail * ratio), banner.height()));
    return out;
}

// The first of `families` that the system has; empty when it has none of them.
QString firstInstalled(const QStringList& families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return QString();
}

// The form names DejaVu's faces. Where they are absent (Windows) the system's own sans-serif
// face is named instead, or another sans-serif one that is there: left to itself the system
// may put a serif face in their place (Wine without Windows' fonts does), whose wider letters
// wrap the log's lines and cut the frames' captions.
void nameInstalledFonts(QWidget& window, QWidget& editor)
{
    static const QStringList sans{QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"),
                                  QStringLiteral("Tahoma"),      QStringLiteral("Liberation Sans"),
                                  QStringLiteral("Arial"),       QStringLiteral("Noto Sans")};
    static const QStringList mono{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                                  QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")};
    const auto name = [](QWidget& w, const QStringList& families, QFont::StyleHint hint) {
        QFont font = w.font();
#ifdef Q_OS_WIN
        // Letters placed as the face designs them (DirectWrite), not widened to whole pixels
        // each as the GDI's full hinting does: a line is as long as on Linux and fits its
        // pane.
        font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
        if (!QFontDatabase::hasFamily(font.family())) {
            font.setStyleHint(hint);
            const QString family = firstInstalled(families);
            if (!family.isEmpty())
                font.setFamily(family);
        }
        w.setFont(font);
    };
    name(window, sans, QFont::SansSerif);
    name(editor, mono, QFont::Monospace);
}

// The local files of a drop as the system's bytes of their paths.
QList<QByteArray> localFiles(const QMimeData* mime)
{
    QList<QByteArray> paths;
    if (mime == nullptr)
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.append(localFilePath(url));
    return paths;
}

} // namespace

MainWindow::MainWindow(PlatformServices& services, QWidget* parent)
    : MainWindow(services, readFormPictures(), parent)
{
}

MainWindow::MainWindow(PlatformServices& services, const FormPictures& pictures, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::frm_main>())
{
    m_ui->setupUi(this);
    showFormPictures(*m_ui, pictures);
    // The window opens at the form's size, its smallest; made larger, the log takes the room.
    m_startSize = size();
    setMinimumSize(m_startSize);
    for (QWidget* w : growingControls())
        m_startGeometry.insert(w, w->geometry());
    m_banner = m_ui->Image1->pixmap();
    nameInstalledFonts(*this, *m_ui->txt_sendCommand);
    m_session = std::make_unique<Session>(*this, *m_ui->txt_log, services);

    m_ui->Image1->setToolTip(QString::fromUtf8(build::kBannerToolTip));
    m_ui->Label9->setText(QString::fromUtf8(build::kCreditAuthor));
    m_ui->Label18->setText(QString::fromUtf8(build::kCreditIcons));
    showNotConnected();
    nameForAssistiveTechnology();
    m_ui->img_dropingLogo->setAcceptDrops(true);
    m_ui->img_dropingFont->setAcceptDrops(true);
    // The drop pictures are reached with Tab like the buttons; Enter or Space opens the file
    // dialog as a double-click does.
    m_ui->img_dropingLogo->setFocusPolicy(Qt::StrongFocus);
    m_ui->img_dropingFont->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : {static_cast<QWidget*>(m_ui->img_dropingLogo),
                       static_cast<QWidget*>(m_ui->img_dropingFont),
                       static_cast<QWidget*>(m_ui->img_exit), static_cast<QWidget*>(m_ui->txt_log)})
        new FocusMark(w);

    if (QWidget* page = m_ui->SSTab1->widget(app::kFontsTabIndex)) {
        m_progress = new QProgressBar(page);
        m_progress->setObjectName(QLatin1String(app::kProgressBarName));
        m_progress->setGeometry(app::kProgressX, app::kProgressY, app::kProgressWidth,
                                app::kProgressHeight);
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        m_progress->hide();
    }

    // Every action, queued or not, ends with the focus where it was.
    m_session->setActionFrame([this](const Session::Action& action) {
        // The control that had the focus gets it back at the end: a question, a scan or an
        // upload may disable it on the way, and the focus would then wander down the tab
        // order.
        const QPointer<QWidget> hadFocus = focusWidget();
        action();
        restoreFocus(hadFocus);
    });
    makeConnections();
}

MainWindow::~MainWindow() = default;

QList<QWidget*> MainWindow::growingControls() const
{
    const Ui::frm_main& ui = *m_ui;
    return {ui.Image1,        ui.SSTab1,      ui.Frame2, ui.txt_log, ui.btn_clearlog,
            ui.chk_recordlog, ui.btn_savelog, ui.Shape1, ui.img_exit};
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_startGeometry.isEmpty())
        return;
    // Everything keeps its place but the log's frame, which takes the new width and height;
    // the log pane fills it, Clear stays in its corner, and the bottom band with the Quit
    // picture stays at the bottom, the picture in the middle. The banner's band and the tab
    // control take the new width (the tabs' pages keep their controls where they are).
    const int dx = std::max(0, width() - m_startSize.width());
    const int dy = std::max(0, height() - m_startSize.height());
    const Ui::frm_main& ui = *m_ui;
    const QRect banner = m_startGeometry.value(ui.Image1).adjusted(0, 0, dx, 0);
    if (banner.width() != ui.Image1->width())
        ui.Image1->setPixmap(widenedBanner(m_banner, banner.width()));
    ui.Image1->setGeometry(banner);
    ui.SSTab1->setGeometry(m_startGeometry.value(ui.SSTab1).adjusted(0, 0, dx, 0));
    ui.Frame2->setGeometry(m_startGeometry.value(ui.Frame2).adjusted(0, 0, dx, dy));
    ui.txt_log->setGeometry(m_startGeometry.value(ui.txt_log).adjusted(0, 0, dx, dy));
    ui.btn_clearlog->setGeometry(m_startGeometry.value(ui.btn_clearlog).translated(dx, dy));
    for (QWidget* w : {ui.chk_recordlog, ui.btn_savelog})
        w->setGeometry(m_startGeometry.value(w).translated(0, dy));
    ui.Shape1->setGeometry(
        m_startGeometry.value(ui.Shape1).translated(0, dy).adjusted(0, 0, dx, 0));
    ui.img_exit->setGeometry(m_startGeometry.value(ui.img_exit).translated(dx / 2, dy));
}

void MainWindow::nameForAssistiveTechnology()
{
    Ui::frm_main& ui = *m_ui;
    // The tab control and the lists of the drop-down boxes take the focus too; a list is
    // named as its box.
    ui.SSTab1->setAccessibleName(QStringLiteral("Tabs"));
    for (QComboBox* box :
         {ui.cb_commport, ui.cb_baudrate, ui.cb_paritybit, ui.cb_databit, ui.cb_stopbit})
        box->view()->setAccessibleName(box->accessibleName());
    describeByValue(
        {ui.cb_commport, ui.cb_baudrate, ui.cb_paritybit, ui.cb_databit, ui.cb_stopbit});
}

template <typename Action> void MainWindow::operatorAction(QWidget* control, Action&& action)
{
    // One that has to wait runs only if its control can still be used then, as a click on a
    // disabled control does nothing.
    m_session->runAction(std::forward<Action>(action), [control = QPointer<QWidget>(control)] {
        return control != nullptr && control->isEnabled();
    });
}

std::function<void()> MainWindow::withConsoleAsAsked(std::function<void()> action)
{
    if (!m_session->actionWouldWait())
        return action;
    // What is typed while it waits is not part of what was asked for.
    ConsoleState asked{consoleText(), consoleSelection()};
    return [this, asked = std::move(asked), action = std::move(action)] {
        m_consoleAsked = asked;
        const auto back = qScopeGuard([this] { m_consoleAsked.reset(); });
        action();
    };
}

void MainWindow::restoreFocus(QWidget* hadFocus)
{
    if (hadFocus == nullptr)
        return;
    Ui::frm_main& ui = *m_ui;
    QWidget* target = hadFocus;
    if (!canTakeFocus(target)) {
        // Connect and Disconnect take turns; otherwise the first of the link's buttons.
        QWidget* partner = nullptr;
        if (hadFocus == ui.btn_connect)
            partner = ui.btn_disconnect;
        else if (hadFocus == ui.btn_disconnect)
            partner = ui.btn_connect;
        target = nullptr;
        for (QWidget* w :
             {partner, static_cast<QWidget*>(ui.btn_connect),
              static_cast<QWidget*>(ui.btn_disconnect), static_cast<QWidget*>(ui.btn_autoDetect),
              static_cast<QWidget*>(ui.btn_refreshsystem)}) {
            if (canTakeFocus(w)) {
                target = w;
                break;
            }
        }
    }
    if (target != nullptr && target != focusWidget())
        target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::makeConnections()
{
    Session& s = *m_session;
    Ui::frm_main& ui = *m_ui;

    connect(ui.btn_connect, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_connect, [&s] { s.printerSession.connectPort(); });
    });
    connect(ui.btn_disconnect, &QPushButton::clicked, this, [this, &s, &ui] {
        // Ending the link in the middle of a download leaves the printer waiting for its rest.
        const QString warning = s.upload.runningWarning();
        if (!warning.isEmpty() &&
            !s.services.question(QStringLiteral("Warning!"),
                                 warning + "\r\n" + "Disconnect from COM" +
                                     QString::number(s.port.commPort()) + "?"))
            return;
        s.connection.cancelReconnect();
        // Disconnect ends whatever waits for the printer (Connect's check, a Refresh, a query,
        // a send, a report being collected, the pause after an upload): the waiting operation
        // meets the closed port, skips the rest of its work and logs nothing more. Behind
        // actions asked for earlier that still wait, it waits its turn.
        if (s.disconnectEndsAWait())
            s.connection.closeConnection();
        else
            operatorAction(ui.btn_disconnect, [&s] { s.connection.closeConnection(); });
    });
    connect(ui.btn_refreshinfo, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_refreshinfo, [&s] { s.printerSession.refresh(); });
    });
    connect(ui.btn_autoDetect, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_autoDetect, [&s] {
            // The search's choice replaces a reconnect that was due.
            s.connection.cancelReconnect();
            s.autodetect.start();
        });
    });
    connect(ui.btn_stopSearch, &QAbstractButton::clicked, this, [&s] { s.autodetect.stop(); });
    connect(ui.btn_sendCommand, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_sendCommand, withConsoleAsAsked([&s] { s.console.send(); }));
    });
    connect(ui.btn_sendMultipleCommand, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_sendMultipleCommand,
                       withConsoleAsAsked([&s] { s.console.multiSend(); }));
    });
    connect(ui.btn_openCommands, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_openCommands, [&s] { s.consoleFiles.open(); });
    });
    connect(ui.btn_saveCommands, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_saveCommands, [&s] { s.consoleFiles.saveAs(); });
    });
    connect(ui.btn_deleteUserFonts, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_deleteUserFonts, [&s] { s.memory.deleteUserFonts(); });
    });
    connect(ui.btn_deleteUserLogos, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_deleteUserLogos, [&s] { s.memory.deleteUserLogos(); });
    });
    connect(ui.btn_clearMemory, &QPushButton::clicked, this, [this, &s, &ui] {
        operatorAction(ui.btn_clearMemory, [&s] { s.memory.clearMemory(); });
    });
    connect(ui.btn_clearlog, &QPushButton::clicked, this, [&s] { s.log.askAndClear(); });
    connect(ui.txt_log, &LogPane::saveRequested, this, [&s] { s.log.askAndSave(); });
    connect(ui.btn_savelog, &QPushButton::clicked, this, [&s] { s.log.askAndSave(); });
    // Record to file…: the check follows the recorder (a failing disk unchecks it).
    auto* recorder = new LogRecorder(s.log, *ui.txt_log, s.services, this);
    connect(ui.chk_recordlog, &QPushButton::toggled, recorder, &LogRecorder::setRecording);
    connect(recorder, &LogRecorder::recordingChanged, ui.chk_recordlog, &QPushButton::setChecked);
    connect(ui.img_exit, &QAbstractButton::clicked, this, &MainWindow::quit);
    // The monitor only reads the record: it opens at any time, also while an exchange waits
    // and while the tab that holds its button is closed.
    connect(ui.btn_lineMonitor, &QPushButton::clicked, this, &MainWindow::showLineMonitor);
    auto* monitorKey = new QShortcut(QKeySequence(QString::fromLatin1(app::kLineMonitorKey)), this);
    connect(monitorKey, &QShortcut::activated, this, &MainWindow::showLineMonitor);

    // The exchange arms Timer1 with the period when it starts: a waiting exchange keeps the
    // period it started with, the next one gets the new one.
    connect(ui.txt_timeout, &TimeoutBox::periodChanged, this,
            [&s](int ms) { s.state.commTimeout = ms; });

    for (QComboBox* list :
         {ui.cb_commport, ui.cb_baudrate, ui.cb_paritybit, ui.cb_databit, ui.cb_stopbit}) {
        list->installEventFilter(this);
        list->view()->installEventFilter(this);
    }
    ui.txt_sendCommand->installEventFilter(this);
    ui.btn_refreshsystem->installEventFilter(this);
    ui.img_dropingLogo->installEventFilter(this);
    ui.img_dropingFont->installEventFilter(this);
}

void MainWindow::showStartUpNotice(PlatformServices& services)
{
    services.information(
        QStringLiteral("Testing version only!"),
        QStringLiteral("This version is for internal use only, please do not distribute.") +
            "\r\n" + "Report any bugs to " + QString::fromUtf8(build::kContactAddress) + "." +
            "\r\n" + "\r\n" + "Next stable and distributable version: 1.0");
}

void MainWindow::startUp(StartUp part)
{
    Session& s = *m_session;
    const QString version = QString::fromLatin1(app::kAppVersion);
    m_ui->Label11->setText("Vorel " + version + " *BETA BUILD*");
    setWindowTitle("Vorel " + version + " [" + QString::fromUtf8(build::kMakerLine) + "]");
    if (part == StartUp::WithNotice)
        showStartUpNotice(s.services);
    s.exchange.startBusy();
    s.state.commTimeout = link::kDefaultTimeoutMs;
    s.log.writeLog("** Welcome to Vorel " + version + " **", false);
    initConnectionControls();
    m_ui->SSTab1->setCurrentIndex(0);
}

void MainWindow::initConnectionControls()
{
    Session& s = *m_session;
    Ui::frm_main& ui = *m_ui;
    setPrinterTabs(false);
    s.portList.scanCommPorts(link::kDefaultMaxPort, false);
    for (const int rate : link::kLineSpeeds)
        ui.cb_baudrate->addItem(QString::number(rate), rate);
    ui.cb_baudrate->setCurrentIndex(7);
    // Each entry shows its letter or number and carries the setting itself.
    for (const SerialDevice::Parity parity :
         {SerialDevice::NoParity, SerialDevice::OddParity, SerialDevice::EvenParity})
        ui.cb_paritybit->addItem(parityText(parity), QVariant::fromValue(parity));
    ui.cb_paritybit->setCurrentIndex(0);
    for (const SerialDevice::DataBits bits : {SerialDevice::Data7, SerialDevice::Data8})
        ui.cb_databit->addItem(dataBitsText(bits), QVariant::fromValue(bits));
    ui.cb_databit->setCurrentIndex(1);
    for (const SerialDevice::StopBits bits :
         {SerialDevice::OneStop, SerialDevice::OneAndHalfStop, SerialDevice::TwoStop})
        ui.cb_stopbit->addItem(stopBitsText(bits), QVariant::fromValue(bits));
    ui.cb_stopbit->setCurrentIndex(0);
    ui.txt_timeout->setText(QString::number(s.state.commTimeout));
    s.timer1.setInterval(s.state.commTimeout);
    ui.btn_refreshinfo->setEnabled(false);
    s.portList.configureComm();
    s.portWatch.start();
}

void MainWindow::quit()
{
    Session& s = *m_session;
    if (s.port.isOpen()) {
        const QString warning = s.upload.runningWarning();
        const QString text = (warning.isEmpty() ? QString() : warning + "\r\n") + "COM" +
                             QString::number(s.port.commPort()) +
                             " is open, quitting VOREl will close it." + "\r\n" + "Quit?";
        if (!s.services.question(QStringLiteral("Quit?"), text))
            return;
    }
    close();
    s.services.exitProgram();
}

void MainWindow::showLineMonitor()
{
    if (m_lineMonitor == nullptr) {
        m_lineMonitor = std::make_unique<MonitorWindow>(m_session->recorder);
        m_lineMonitor->askSavePathOf(m_session->services);
        m_lineMonitor->setWindowIcon(windowIcon());
    }
    m_lineMonitor->show();
    if (m_lineMonitor->isMinimized())
        m_lineMonitor->showNormal();
    m_lineMonitor->raise();
    m_lineMonitor->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_lineMonitor != nullptr)
        m_lineMonitor->close();
    m_session->portWatch.stop();
    m_session->dropWaitingActions();
    // A search under way lets go of every port it probes.
    m_session->autodetect.abandon();
    m_session->port.close();
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, or else the window's default button, Connect.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused != nullptr && focused->isEnabled()) {
            focused->click();
            return;
        }
        if (m_ui->btn_connect->isEnabled() && m_ui->btn_connect->isVisible()) {
            m_ui->btn_connect->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    Session& s = *m_session;
    Ui::frm_main& ui = *m_ui;
    const QEvent::Type type = event->type();

    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (watched == ui.img_dropingLogo || watched == ui.img_dropingFont) {
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
                key->key() != Qt::Key_Space)
                return false;
            if (key->isAutoRepeat())
                return true;
            const UploadKind kind =
                watched == ui.img_dropingFont ? UploadKind::Font : UploadKind::Logo;
            operatorAction(static_cast<QWidget*>(watched), [&s, kind] { s.upload.browse(kind); });
            return true;
        }
        if (watched == ui.txt_sendCommand) {
            // Ctrl+Up and Ctrl+Down bring back a text sent earlier; nothing waits for them.
            if (s.console.browseHistory(key->key(), key->modifiers()))
                return true;
            // Other keys are the editor's alone: they neither wait nor hold anything up.
            if (!Console::actsOnKey(key->key(), key->modifiers()))
                return false;
            operatorAction(ui.txt_sendCommand,
                           withConsoleAsAsked([&s, k = key->key(), m = key->modifiers()] {
                               s.console.keyDown(k, m);
                           }));
            return false;
        }
        // The connection lists take no typed characters: entries are chosen, not typed.
        if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0).unicode() == 8))
            return true;
        return false;
    }
    if (watched == ui.btn_refreshsystem) {
        // A disabled button still shows its mouse events to this filter; they do nothing.
        if (!ui.btn_refreshsystem->isEnabled()) {
            m_refreshSystemPressed = false;
            return false;
        }
        if (type == QEvent::MouseButtonPress) {
            m_refreshSystemPressed = true;
        } else if (type == QEvent::MouseButtonRelease && m_refreshSystemPressed) {
            m_refreshSystemPressed = false;
            const int bits = shiftState(static_cast<QMouseEvent*>(event)->modifiers());
            operatorAction(ui.btn_refreshsystem,
                           [&s, bits] { s.connection.refreshSystemMouseUp(bits); });
        }
        return false;
    }
    if (watched == ui.img_dropingLogo || watched == ui.img_dropingFont) {
        const UploadKind kind = watched == ui.img_dropingFont ? UploadKind::Font : UploadKind::Logo;
        if (type == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            if (drag->mimeData()->hasUrls())
                drag->acceptProposedAction();
            return true;
        }
        if (type == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QByteArray> paths = localFiles(drop->mimeData());
            drop->acceptProposedAction();
            operatorAction(static_cast<QWidget*>(watched),
                           [&s, kind, paths] { s.upload.dropped(kind, paths); });
            return true;
        }
        if (type == QEvent::MouseButtonDblClick) {
            operatorAction(static_cast<QWidget*>(watched), [&s, kind] { s.upload.browse(kind); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QProgressBar* MainWindow::progressBar() const
{
    return m_progress.data();
}

void MainWindow::showConnected(const LinkSettings& link)
{
    Ui::frm_main& ui = *m_ui;
    ui.lbl_commSettings->setText(linkDescription(link));
    ui.lbl_connectionStatus->setText(QStringLiteral("Connected"));
    ui.btn_stopSearch->hide();
    ui.btn_connect->setEnabled(false);
    ui.btn_disconnect->setEnabled(true);
    ui.btn_refreshsystem->setEnabled(true);
    ui.btn_autoDetect->setEnabled(true);
    ui.btn_refreshinfo->setEnabled(true);
}

void MainWindow::showNotConnected()
{
    Ui::frm_main& ui = *m_ui;
    ui.lbl_commSettings->clear();
    ui.lbl_bocaSerialNumber->clear();
    ui.lbl_bocaFreeMemory->clear();
    ui.lbl_connectionStatus->setText(notConnectedStatus(m_waitingFor));
    ui.lbl_bocaFirmware->clear();
    ui.btn_stopSearch->hide();
    const bool ports = ui.cb_commport->count() > 0;
    ui.btn_connect->setEnabled(ports);
    ui.btn_disconnect->setEnabled(false);
    ui.btn_refreshsystem->setEnabled(true);
    ui.btn_autoDetect->setEnabled(ports);
    ui.btn_refreshinfo->setEnabled(false);
}

void MainWindow::showWaitingFor(int port)
{
    m_waitingFor = port;
    if (!m_session->port.isOpen())
        m_ui->lbl_connectionStatus->setText(notConnectedStatus(port));
}

void MainWindow::showLinkOpening()
{
    Ui::frm_main& ui = *m_ui;
    ui.btn_connect->setEnabled(false);
    ui.btn_autoDetect->setEnabled(false);
    ui.btn_disconnect->setEnabled(true);
}

void MainWindow::showSearching()
{
    Ui::frm_main& ui = *m_ui;
    ui.btn_stopSearch->show();
    ui.btn_connect->setEnabled(false);
    ui.btn_refreshsystem->setEnabled(false);
    ui.btn_autoDetect->setEnabled(false);
}

void MainWindow::setPrinterTabs(bool on)
{
    setBocaTabs(*m_ui, on ? QStringLiteral("on") : QStringLiteral("off"));
}

void MainWindow::clearPorts()
{
    m_ui->cb_commport->clear();
}

void MainWindow::addPort(int port, const QString& device)
{
    QComboBox& list = *m_ui->cb_commport;
    int at = 0;
    while (at < list.count() && list.itemData(at).toInt() < port)
        ++at;
    list.insertItem(at, QStringLiteral("COM%1").arg(port), port);
    list.setItemData(at, device, Qt::ToolTipRole);
}

void MainWindow::removePort(int port)
{
    const int at = m_ui->cb_commport->findData(port);
    if (at >= 0)
        m_ui->cb_commport->removeItem(at);
}

void MainWindow::selectFirstPort()
{
    m_ui->cb_commport->setCurrentIndex(0);
}

QList<int> MainWindow::listedPorts() const
{
    QList<int> ports;
    for (int i = 0; i < m_ui->cb_commport->count(); ++i)
        ports << m_ui->cb_commport->itemData(i).toInt();
    return ports;
}

QList<qint32> MainWindow::listedBaudRates() const
{
    QList<qint32> rates;
    for (int i = 0; i < m_ui->cb_baudrate->count(); ++i)
        rates << m_ui->cb_baudrate->itemData(i).toInt();
    return rates;
}

void MainWindow::showChosenLink(int port, qint32 baudRate)
{
    // Only the shown entries change: nothing that listens to the lists runs.
    Ui::frm_main& ui = *m_ui;
    const int portIndex = ui.cb_commport->findData(port);
    const int baudIndex = ui.cb_baudrate->findData(baudRate);
    const QSignalBlocker portBlocker(ui.cb_commport);
    const QSignalBlocker baudBlocker(ui.cb_baudrate);
    if (portIndex >= 0)
        ui.cb_commport->setCurrentIndex(portIndex);
    if (baudIndex >= 0)
        ui.cb_baudrate->setCurrentIndex(baudIndex);
}

LinkSettings MainWindow::chosenLink() const
{
    const Ui::frm_main& ui = *m_ui;
    LinkSettings link;
    link.commPort = ui.cb_commport->currentData().toInt();
    link.baudRate = ui.cb_baudrate->currentData().toInt();
    link.parity = ui.cb_paritybit->currentData().value<SerialDevice::Parity>();
    link.dataBits = ui.cb_databit->currentData().value<SerialDevice::DataBits>();
    link.stopBits = ui.cb_stopbit->currentData().value<SerialDevice::StopBits>();
    return link;
}

QString MainWindow::consoleText() const
{
    if (m_consoleAsked)
        return m_consoleAsked->text;
    // The raw text: a no-break space stays a no-break space.
    return m_ui->txt_sendCommand->document()->toRawText();
}

QString MainWindow::consoleSelection() const
{
    if (m_consoleAsked)
        return m_consoleAsked->selection;
    return m_ui->txt_sendCommand->textCursor().selection().toRawText();
}

void MainWindow::selectAllConsole()
{
    // An action that waited selects in the editor as it was; the editor has moved on.
    if (m_consoleAsked) {
        m_consoleAsked->selection = m_consoleAsked->text;
        return;
    }
    QPlainTextEdit& editor = *m_ui->txt_sendCommand;
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(0);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

void MainWindow::setConsoleText(const QString& text)
{
    QPlainTextEdit& editor = *m_ui->txt_sendCommand;
    QTextCursor cursor = editor.textCursor();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    editor.setTextCursor(cursor);
}

void MainWindow::showSerialNumber(const QString& text)
{
    m_ui->lbl_bocaSerialNumber->setText(text);
}

void MainWindow::showFirmware(const QString& text)
{
    m_ui->lbl_bocaFirmware->setText(text);
}

void MainWindow::showFreeMemory(const QString& text)
{
    m_ui->lbl_bocaFreeMemory->setText(text);
}

void MainWindow::showSendProgress(qint64 done, qint64 total)
{
    if (!m_progress)
        return;
    // A send too long for the bar's whole numbers is counted in coarser steps.
    const qint64 scale = 1 + total / std::numeric_limits<int>::max();
    const int maximum = qMax(int(total / scale), 1);
    if (m_progress->isHidden() || m_progress->maximum() != maximum) {
        m_progress->setRange(0, maximum);
        m_progress->setValue(0);
        m_progress->show();
    }
    m_progress->setValue(int(qMin(done / scale, qint64(maximum))));
}

void MainWindow::hideSendProgress()
{
    if (!m_progress)
        return;
    m_progress->hide();
    m_progress->setValue(0);
}

bool MainWindow::hasSearchFocus(SearchButton button) const
{
    const QWidget* w = button == SearchButton::Autodetect
                           ? static_cast<QWidget*>(m_ui->btn_autoDetect)
                           : static_cast<QWidget*>(m_ui->btn_stopSearch);
    return focusWidget() == w;
}

void MainWindow::giveSearchFocus(SearchButton button)
{
    QWidget* w = button == SearchButton::Autodetect ? static_cast<QWidget*>(m_ui->btn_autoDetect)
                                                    : static_cast<QWidget*>(m_ui->btn_stopSearch);
    if (w->isEnabled())
        w->setFocus();
}

} // namespace vorel
