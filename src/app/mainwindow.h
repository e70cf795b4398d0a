#pragma once

#include "app/windowview.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QProgressBar;

namespace Ui {
class frm_main;
}

namespace vorel {

struct FormPictures;
class MonitorWindow;
class PlatformServices;
struct Session;

// The program's one window: it builds the form, runs the start-up, hands every event of its
// controls to the session as an operator action for the subsystem that handles it (keeping the
// keyboard focus where it was), and draws what the subsystems show through the WindowView
// interface. No logic of its own beyond that wiring and drawing.
class MainWindow : public QWidget, public WindowView {
    Q_OBJECT
public:
    explicit MainWindow(PlatformServices& services, QWidget* parent = nullptr);
    // The same with the form's pictures read already (the program reads them while the
    // start-up notice is built).
    MainWindow(PlatformServices& services, const FormPictures& pictures, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once before the window is shown. The program shows the
    // start-up notice before it builds the window, so that the notice comes as soon as Qt
    // can show it, and then runs the rest (NoticeShown).
    enum class StartUp { WithNotice, NoticeShown };
    void startUp(StartUp part = StartUp::WithNotice);
    // The start-up notice: a modal information box, answered with OK.
    static void showStartUpNotice(PlatformServices& services);

    Ui::frm_main& ui() { return *m_ui; }
    Session& session() { return *m_session; }

    // The Quit picture.
    void quit();

    // Shows the line monitor's window (made the first time), raised and active.
    void showLineMonitor();
    // The line monitor's window; null until it was first shown.
    MonitorWindow* lineMonitor() const { return m_lineMonitor.get(); }

    // The bar on the "Fonts && logos" tab that follows a long send.
    QProgressBar* progressBar() const;

    // WindowView
    void showConnected(const LinkSettings& link) override;
    void showNotConnected() override;
    void showWaitingFor(int port) override;
    void showLinkOpening() override;
    void showSearching() override;
    void setPrinterTabs(bool on) override;
    void clearPorts() override;
    void addPort(int port, const QString& device) override;
    void removePort(int port) override;
    void selectFirstPort() override;
    QList<int> listedPorts() const override;
    QList<qint32> listedBaudRates() const override;
    void showChosenLink(int port, qint32 baudRate) override;
    LinkSettings chosenLink() const override;
    QString consoleText() const override;
    QString consoleSelection() const override;
    void selectAllConsole() override;
    void setConsoleText(const QString& text) override;
    void showSerialNumber(const QString& text) override;
    void showFirmware(const QString& text) override;
    void showFreeMemory(const QString& text) override;
    void showSendProgress(qint64 done, qint64 total) override;
    void hideSendProgress() override;
    bool hasSearchFocus(SearchButton button) const override;
    void giveSearchFocus(SearchButton button) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeConnections();
    void nameForAssistiveTechnology();
    // The controls that move or grow with the window, and where the form puts them.
    QList<QWidget*> growingControls() const;
    void initConnectionControls();
    // Hands the session an operator action that came from `control` (see Session::runAction).
    template <typename Action> void operatorAction(QWidget* control, Action&& action);
    // A console action that has to wait works on the editor's text and selection as they were
    // when it was asked for.
    std::function<void()> withConsoleAsAsked(std::function<void()> action);
    // Gives the focus back to the control that had it before an action, or, when that one
    // is disabled now, to the nearest button of the link.
    void restoreFocus(QWidget* hadFocus);

    std::unique_ptr<Ui::frm_main> m_ui;
    std::unique_ptr<Session> m_session;
    // A window of its own, not a child: it goes before the record it shows.
    std::unique_ptr<MonitorWindow> m_lineMonitor;

    struct ConsoleState {
        QString text;
        QString selection;
    };
    // The editor as it was when the console action that runs now was asked for, if it waited.
    std::optional<ConsoleState> m_consoleAsked;

    QPointer<QProgressBar> m_progress;
    bool m_refreshSystemPressed = false;
    QSize m_startSize;
    QHash<QWidget*, QRect> m_startGeometry;
    // The banner as the form has it; drawn as wide as the window.
    QPixmap m_banner;
    // The port a lost link may come back on; 0 for none.
    int m_waitingFor = 0;
};

} // namespace vorel
