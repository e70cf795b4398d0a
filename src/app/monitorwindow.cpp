#include "app/monitorwindow.h"

#include "app/palettecolours.h"
#include "platform/platformservices.h"

#include "monitor/linerecorder.h"
#include "monitor/monitormodel.h"
#include "monitor/monitorsave.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vorel {

namespace {

constexpr char kTitle[] = "Vorel - line monitor";
constexpr int kRefreshMs = 100;
constexpr int kStartWidth = 1180;
constexpr int kStartHeight = 520;
constexpr char kPauseText[] = "&Pause";
constexpr char kResumeText[] = "&Resume";
constexpr char kClearText[] = "C&lear";
constexpr char kSaveText[] = "&Save as...";
constexpr char kSaveFilter[] = "Text files|*.txt|All files|*";
constexpr char kSaveTitle[] = "Save the line monitor record";
constexpr char kSavedText[] = "Saved to %1";
constexpr char kTableName[] = "Recorded lines";
constexpr char kStatusName[] = "Save status";

// Start widths of the columns Time, Direction, Port, Hex and Text; Meaning takes the rest.
constexpr int kColumnWidths[] = {96, 72, 110, 260, 250};

QString byteCount(qint64 bytes)
{
    return QLocale::c().toString(bytes);
}

} // namespace

MonitorWindow::MonitorWindow(LineRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_recorder(recorder)
{
    setWindowTitle(QLatin1String(kTitle));
    resize(kStartWidth, kStartHeight);

    m_model = new MonitorModel(recorder, this);
    m_view = new QTableView(this);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->hide();
    // Rows of one fixed height: the view never measures rows, however many there are.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < int(std::size(kColumnWidths)); ++column) {
        m_view->setColumnWidth(column, kColumnWidths[column]);
    }
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_view->setAccessibleName(QLatin1String(kTableName));

    m_pause = new QPushButton(QLatin1String(kPauseText), this);
    m_pause->setCheckable(true);
    m_clear = new QPushButton(QLatin1String(kClearText), this);
    m_save = new QPushButton(QLatin1String(kSaveText), this);
    m_counters = new QLabel(this);
    // The counters change every refresh; their width must not move the window's layout.
    m_counters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status = new QLabel(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);
    setStatus(QString());

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_save);
    buttons->addSpacing(12);
    buttons->addWidget(m_counters, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);

    connect(m_pause, &QPushButton::toggled, this, &MonitorWindow::setPaused);
    connect(m_clear, &QPushButton::clicked, this, &MonitorWindow::clearRecord);
    connect(m_save, &QPushButton::clicked, this, &MonitorWindow::saveAs);
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, &MonitorWindow::saveAs);
    // Escape closes the window, as it closes a dialog (the record goes on).
    auto* closeKey = new QShortcut(QKeySequence::Cancel, this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    setTabOrder(m_pause, m_clear);
    setTabOrder(m_clear, m_save);
    setTabOrder(m_save, m_view);

    // The table follows the newest row while it shows the end: when rows come, and when a
    // resize changes how many fit. Scrolling up stops that, scrolling to the end again
    // starts it.
    QScrollBar* bar = m_view->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { m_following = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_following) {
            bar->setValue(maximum);
        }
    });
    applyPalette();

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &MonitorWindow::refresh);

    refresh();
}

MonitorWindow::~MonitorWindow() = default;

void MonitorWindow::askSavePathOf(PlatformServices& services)
{
    m_askSavePath = [&services](const QString& suggested) {
        return services.saveFile(QLatin1String(kSaveTitle), suggested, QLatin1String(kSaveFilter));
    };
}

QString MonitorWindow::statusText() const
{
    return m_status->text();
}

QString MonitorWindow::countersText() const
{
    return m_counters->text();
}

void MonitorWindow::refresh()
{
    m_counters->setText(
        QStringLiteral("Sent %1 bytes (%2 B/s) · Received %3 bytes (%4 B/s) · Kept %5 bytes")
            .arg(byteCount(m_recorder.sentBytes()), byteCount(qRound64(m_recorder.sentRate())),
                 byteCount(m_recorder.receivedBytes()),
                 byteCount(qRound64(m_recorder.receivedRate())),
                 byteCount(m_recorder.keptBytes())));
    if (m_paused) {
        return;
    }
    m_model->sync();
    if (m_following) {
        m_view->scrollToBottom();
    }
}

bool MonitorWindow::isFollowing() const
{
    return m_following;
}

void MonitorWindow::setStatus(const QString& text)
{
    m_status->setText(text);
    // A screen reader names the line by its text, or by what it is for while it is empty.
    m_status->setAccessibleName(text.isEmpty() ? QLatin1String(kStatusName) : text);
}

void MonitorWindow::applyPalette()
{
    const MarkColours marks = markColours(palette());
    m_model->setColours(MonitorModel::Colours{marks.sent, marks.received, marks.error});
}

void MonitorWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
    }
}

void MonitorWindow::setPaused(bool paused)
{
    m_paused = paused;
    if (m_pause->isChecked() != paused) {
        m_pause->setChecked(paused);
    }
    m_pause->setText(QLatin1String(paused ? kResumeText : kPauseText));
    refresh();
}

void MonitorWindow::clearRecord()
{
    m_recorder.clear();
    // Cleared at once, paused or not.
    m_model->sync();
    refresh();
}

void MonitorWindow::saveAs()
{
    if (!m_save->isEnabled()) {
        return; // a Save is being written (its key came meanwhile)
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_recorder.now());
    const QString suggested = QDir::home().filePath(defaultRecordName(now));
    const QString path = m_askSavePath ? m_askSavePath(suggested) : QString();
    if (path.isEmpty()) {
        return;
    }
    // The record as it is now is written on a thread of its own (a full record takes most of
    // a second): meanwhile the windows paint and answer, and the line goes on being recorded.
    // Save returns when the file is done; another Save waits until then.
    m_save->setEnabled(false);
    const RecordSnapshot record = snapshotOf(m_recorder);
    QString error;
    const std::unique_ptr<QThread> writer(
        QThread::create([&record, &error, &path, &now] { error = saveRecord(record, path, now); }));
    QEventLoop untilWritten;
    connect(writer.get(), &QThread::finished, &untilWritten, &QEventLoop::quit);
    writer->start();
    untilWritten.exec();
    writer->wait(); // the program may be ending: the loop then returned before the file was done
    m_save->setEnabled(true);
    setStatus(error.isEmpty() ? QString::fromLatin1(kSavedText).arg(path) : error);
}

void MonitorWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_timer->start();
}

void MonitorWindow::hideEvent(QHideEvent* event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace vorel
