#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;

namespace vorel {

class LineRecorder;
class MonitorModel;
class PlatformServices;

// The line monitor: a window of its own (resizable, not modal) with the recorder's rows in a
// table, the counters and the rate, and the buttons Pause, Clear and Save as…. The recording
// goes on whether the window is shown or not; the table follows it every 100 ms while the
// window is shown and not paused, in one step, so a flood of bytes costs the window the same as
// a trickle. It opens at its newest row, and while the table is scrolled to its end it stays
// there as rows arrive and when the window is resized.
class MonitorWindow : public QWidget {
    Q_OBJECT
public:
    // Asks where to save, starting from the name given; an empty text when cancelled.
    using AskSavePath = std::function<QString(const QString& suggestedPath)>;

    explicit MonitorWindow(LineRecorder& recorder, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    void setAskSavePath(AskSavePath ask) { m_askSavePath = std::move(ask); }
    // Asks with the platform's Save dialog (the program's way). Without either, Save as…
    // saves nothing.
    void askSavePathOf(PlatformServices& services);

    MonitorModel& model() { return *m_model; }
    QTableView& view() { return *m_view; }
    bool isPaused() const { return m_paused; }
    // The status line: the outcome of the last Save, empty before.
    QString statusText() const;
    QString countersText() const;
    // Whether the table keeps the newest row in view (it does from the start, until the
    // operator scrolls up).
    bool isFollowing() const;

    // Brings the table and the counters up to the record now (the timer's tick); the table
    // stays as it is while paused.
    void refresh();
    // The buttons.
    void setPaused(bool paused);
    void clearRecord();
    void saveAs();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setStatus(const QString& text);
    // The direction and fault colours from the palette in use.
    void applyPalette();

    LineRecorder& m_recorder;
    MonitorModel* m_model = nullptr;
    QTableView* m_view = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_counters = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_timer = nullptr;
    bool m_paused = false;
    bool m_following = true;
    AskSavePath m_askSavePath;
};

} // namespace vorel
