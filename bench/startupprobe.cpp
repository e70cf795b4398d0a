// Loaded into a program by the start-up benchmark (LD_PRELOAD), the same way into Vorel and
// into the hello world: it writes to the descriptor VOREL_STARTUP_FD the milliseconds since
// VOREL_STARTUP_T0_NS (CLOCK_MONOTONIC, taken by the benchmark just before it started the
// program) at which
//   notice   a message box (Vorel's start-up notice) was shown and painted; it is then
//            answered with OK at once;
//   window   the first other window was shown and painted;
//   usable   the event loop next had nothing left to do, so the window answers input;
// and then ends the program.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

double msSinceStart()
{
    static const long long start = [] {
        const char* text = std::getenv("VOREL_STARTUP_T0_NS");
        return text ? std::atoll(text) : 0LL;
    }();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec * 1000000000LL + now.tv_nsec - start) / 1e6;
}

void say(const char* what)
{
    static const int fd = [] {
        const char* text = std::getenv("VOREL_STARTUP_FD");
        return text ? std::atoi(text) : 2;
    }();
    dprintf(fd, "%s %.3f\n", what, msSinceStart());
}

class Probe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        const auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isExposed())
            return false;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window) {
                // After the expose is handled: the window is painted then.
                QMetaObject::invokeMethod(
                    this, [this, shown = QPointer<QWidget>(widget)] { painted(shown); },
                    Qt::QueuedConnection);
                break;
            }
        }
        return false;
    }

private:
    void painted(const QPointer<QWidget>& widget)
    {
        if (!widget)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(widget.data())) {
            if (!m_notice) {
                m_notice = true;
                say("notice");
                box->accept();
            }
            return;
        }
        if (m_window)
            return;
        m_window = true;
        say("window");
        QTimer::singleShot(0, [] {
            say("usable");
            ::_exit(0);
        });
    }

    bool m_notice = false;
    bool m_window = false;
};

void installProbe()
{
    QCoreApplication::instance()->installEventFilter(new Probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
