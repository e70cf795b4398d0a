#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class frm_main;
}

namespace vorel {

class MonitorWindow;
class PlatformServices;
struct Session;

// The program's one window: it builds the form, runs the start-up, and hands every event of
// its controls to the subsystem that handles it. No logic of its own beyond that wiring.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(PlatformServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up sequence, run once before the window is shown.
    void startUp();

    Ui::frm_main& ui() { return *m_ui; }
    Session& session() { return *m_session; }

    // The Quit picture.
    void quit();

    // Shows the line monitor's window (made the first time), raised and active.
    void showLineMonitor();
    // The line monitor's window; null until it was first shown.
    MonitorWindow* lineMonitor() const { return m_lineMonitor.get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeConnections();
    void initConnectionControls();
    // Runs an operator action unless another one is still running (one exchange at a time).
    template <typename Action> void operatorAction(Action&& action);
    // Gives the focus back to the control that had it before an action, or, when that one
    // is disabled now, to the nearest button of the link.
    void restoreFocus(QWidget* hadFocus);

    std::unique_ptr<Ui::frm_main> m_ui;
    std::unique_ptr<Session> m_session;
    // A window of its own, not a child: it goes before the record it shows.
    std::unique_ptr<MonitorWindow> m_lineMonitor;
    bool m_refreshSystemPressed = false;
};

} // namespace vorel
