#include "app/mainwindow.h"

#include "app/appconstants.h"
#include "app/bocatabs.h"
#include "app/buildsettings.h"
#include "app/monitorwindow.h"
#include "app/session.h"
#include "app/shiftstate.h"
#include "link/linkconstants.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QUrl>
#include <QValidator>

// The pictures live in the core library; a static library registers them explicitly.
static void initPictures()
{
    Q_INIT_RESOURCE(resources);
}

namespace vorel {

namespace {

// The timeout box holds nothing but a number from 0 to 32767 (or nothing while edited);
// a paste or an insertion that would make it something else is refused.
class TimeoutValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        return isTimeoutText(input) ? Acceptable : Invalid;
    }
};

// A frame drawn over a control while it has the keyboard focus, for controls whose own look
// shows none (the pictures, the log pane). It lets every mouse event through.
class FocusMark : public QWidget {
public:
    explicit FocusMark(QWidget* target) : QWidget(target)
    {
        setObjectName(target->objectName() + QStringLiteral("_focusMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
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

QStringList localFiles(const QMimeData* mime)
{
    QStringList paths;
    if (mime == nullptr)
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

MainWindow::MainWindow(PlatformServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_ui(std::make_unique<Ui::frm_main>())
{
    initPictures();
    m_ui->setupUi(this);
    setFixedSize(size());
    m_session = std::make_unique<Session>(*m_ui, *this, services);

    m_ui->Image1->setToolTip(QString::fromUtf8(build::kBannerToolTip));
    m_ui->Label9->setText(QString::fromUtf8(build::kCreditAuthor));
    m_ui->Label18->setText(QString::fromUtf8(build::kCreditIcons));
    m_ui->btn_stopSearch->hide();
    m_ui->btn_connect->setEnabled(false);
    m_ui->btn_disconnect->setEnabled(false);
    m_ui->btn_autoDetect->setEnabled(false);
    m_ui->btn_refreshinfo->setEnabled(false);
    m_ui->lbl_connectionStatus->setText(QStringLiteral("Not connected"));
    m_ui->txt_timeout->setValidator(new TimeoutValidator(m_ui->txt_timeout));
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

    Session& s = *m_session;
    s.timer1.setTimerType(Qt::PreciseTimer);
    makeConnections();
}

MainWindow::~MainWindow() = default;

template <typename Action> void MainWindow::operatorAction(Action&& action)
{
    Session& s = *m_session;
    if (s.actionDepth > 0)
        return; // an operation is still waiting for the printer
    // The control that had the focus gets it back at the end: a question, a scan or an upload
    // may disable it on the way, and the focus would then wander down the tab order.
    const QPointer<QWidget> hadFocus = focusWidget();
    ++s.actionDepth;
    try {
        action();
    } catch (const CommError& e) {
        // Every action hands its port errors to the triage; one that escapes is still shown.
        s.log.writeLog(catchAllLine(e.message()), false);
    }
    --s.actionDepth;
    restoreFocus(hadFocus);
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
        for (QWidget* w : {partner, static_cast<QWidget*>(ui.btn_connect),
                           static_cast<QWidget*>(ui.btn_disconnect),
                           static_cast<QWidget*>(ui.btn_autoDetect),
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

    connect(ui.btn_connect, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.connection.connectPort(); }); });
    connect(ui.btn_disconnect, &QPushButton::clicked, this, [this, &s] {
        // Disconnect ends a send that waits for the printer to take its text: the send meets
        // the closed port and raises, and writes nothing more.
        if (s.exchange.sending())
            s.connection.closeConnection();
        else
            operatorAction([&s] { s.connection.closeConnection(); });
    });
    connect(ui.btn_refreshinfo, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.connection.refresh(); }); });
    connect(ui.btn_autoDetect, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.autodetect.start(); }); });
    connect(ui.btn_stopSearch, &QAbstractButton::clicked, this, [&s] { s.autodetect.stop(); });
    connect(ui.btn_sendCommand, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.console.send(); }); });
    connect(ui.btn_sendMultipleCommand, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.console.multiSend(); }); });
    connect(ui.btn_deleteUserFonts, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.memory.deleteUserFonts(); }); });
    connect(ui.btn_deleteUserLogos, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.memory.deleteUserLogos(); }); });
    connect(ui.btn_clearMemory, &QPushButton::clicked, this,
            [this, &s] { operatorAction([&s] { s.memory.clearMemory(); }); });
    connect(ui.btn_clearlog, &QPushButton::clicked, this, [&s] { s.log.askAndClear(); });
    connect(ui.txt_log, &LogPane::saveRequested, this, [&s] { s.log.askAndSave(); });
    connect(ui.img_exit, &QAbstractButton::clicked, this, &MainWindow::quit);
    // The monitor only reads the record: it opens at any time, also while an exchange waits
    // and while the tab that holds its button is closed.
    connect(ui.btn_lineMonitor, &QPushButton::clicked, this, &MainWindow::showLineMonitor);
    auto* monitorKey = new QShortcut(QKeySequence(QString::fromLatin1(app::kLineMonitorKey)), this);
    connect(monitorKey, &QShortcut::activated, this, &MainWindow::showLineMonitor);

    connect(ui.txt_timeout, &QLineEdit::textChanged, this,
            [&s] { s.exchange.onTimeoutTextChanged(); });
    connect(&s.timer1, &QTimer::timeout, this, [&s] { s.exchange.onTimerTick(); });
    connect(&s.port, &SerialPort::commEvent, this,
            [&s](int code) { s.statusReports.onCommEvent(code); });
    connect(&s.port, &SerialPort::portLost, this, [&s] { s.connection.onPortLost(); });

    for (QComboBox* list :
         {ui.cb_commport, ui.cb_baudrate, ui.cb_paritybit, ui.cb_databit, ui.cb_stopbit}) {
        list->installEventFilter(this);
        list->view()->installEventFilter(this);
    }
    ui.txt_timeout->installEventFilter(this);
    ui.txt_sendCommand->installEventFilter(this);
    ui.btn_refreshsystem->installEventFilter(this);
    ui.img_dropingLogo->installEventFilter(this);
    ui.img_dropingFont->installEventFilter(this);
}

void MainWindow::startUp()
{
    Session& s = *m_session;
    const QString version = QString::fromLatin1(app::kAppVersion);
    s.state.appVersion = version;
    m_ui->Label11->setText("Vorel " + version + " *BETA BUILD*");
    setWindowTitle("Vorel " + version + " [" + QString::fromUtf8(build::kMakerLine) + "]");
    s.services.information(
        QStringLiteral("Testing version only!"),
        QStringLiteral("This version is for internal use only, please do not distribute.") +
            "\r\n" + "Report any bugs to " + QString::fromUtf8(build::kContactAddress) + "." +
            "\r\n" + "\r\n" + "Next stable and distributable version: 1.0");
    s.state.exchangeBusy = true;
    s.state.timerArmed = false;
    s.state.timedOut = false;
    s.state.searchRunning = false;
    s.state.commTimeout = link::kDefaultTimeoutMs;
    s.log.writeLog("** Welcome to Vorel " + version + " **", false);
    initConnectionControls();
    m_ui->SSTab1->setCurrentIndex(0);
}

void MainWindow::initConnectionControls()
{
    Session& s = *m_session;
    Ui::frm_main& ui = *m_ui;
    setBocaTabs(ui, QStringLiteral("OFF"));
    s.portList.scanCommPorts(link::kDefaultMaxPort, false);
    for (int rate : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        ui.cb_baudrate->addItem(QString::number(rate), rate);
    ui.cb_baudrate->setCurrentIndex(7);
    for (const char* parity : {"N", "O", "E"})
        ui.cb_paritybit->addItem(QString::fromLatin1(parity));
    ui.cb_paritybit->setCurrentIndex(0);
    for (const char* bits : {"7", "8"})
        ui.cb_databit->addItem(QString::fromLatin1(bits));
    ui.cb_databit->setCurrentIndex(1);
    for (const char* bits : {"1", "1.5", "2"})
        ui.cb_stopbit->addItem(QString::fromLatin1(bits));
    ui.cb_stopbit->setCurrentIndex(0);
    ui.txt_timeout->setText(QString::number(s.state.commTimeout));
    s.timer1.setInterval(s.state.commTimeout);
    ui.btn_refreshinfo->setEnabled(false);
    s.portList.configureComm();
}

void MainWindow::quit()
{
    Session& s = *m_session;
    if (s.port.isOpen()) {
        const QString text = "COM" + QString::number(s.port.commPort()) +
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
        if (watched == ui.txt_timeout) {
            // Tab and Shift+Tab move the focus as everywhere; only characters are filtered.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                return false;
            return !s.exchange.acceptTimeoutKey(text);
        }
        if (watched == ui.img_dropingLogo || watched == ui.img_dropingFont) {
            if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter &&
                key->key() != Qt::Key_Space)
                return false;
            if (key->isAutoRepeat())
                return true;
            const UploadKind kind =
                watched == ui.img_dropingFont ? UploadKind::Font : UploadKind::Logo;
            operatorAction([&s, kind] { s.upload.browse(kind); });
            return true;
        }
        if (watched == ui.txt_sendCommand) {
            operatorAction([&] { s.console.keyDown(key->key(), key->modifiers()); });
            return false;
        }
        // The connection lists take no typed characters: entries are chosen, not typed.
        if (!text.isEmpty() && (text.at(0).isPrint() || text.at(0).unicode() == 8))
            return true;
        return false;
    }
    if (type == QEvent::FocusOut && watched == ui.txt_timeout) {
        // Only a move to another control of the window counts: not the window losing
        // activation, nor a pop-up (a context menu, a question box) opening over it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            s.exchange.onTimeoutFocusLost();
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
            operatorAction([&s, bits] { s.connection.refreshSystemMouseUp(bits); });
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
            const QStringList paths = localFiles(drop->mimeData());
            drop->acceptProposedAction();
            operatorAction([&s, kind, paths] { s.upload.dropped(kind, paths); });
            return true;
        }
        if (type == QEvent::MouseButtonDblClick) {
            operatorAction([&s, kind] { s.upload.browse(kind); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vorel
