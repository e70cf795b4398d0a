// Shows the monitor window over a short recorded session (a connect, a status report, a
// console send, a logo upload and a font upload cut short), for a look at it on a desktop:
// build/tests/vorel-monitordemo [seconds to stay open, default 30] [path Save as... writes to,
// a second after the start].

#include "app/monitorwindow.h"
#include "monitor/linerecorder.h"
#include "printer/uploadframes.h"

#include <QApplication>
#include <QDateTime>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qint64 clock = QDateTime::currentMSecsSinceEpoch();
    vorel::LineRecorder recorder([&clock] { return clock; });
    auto send = [&](const QByteArray& bytes, int port = 1, int baud = 115200, int after = 20) {
        clock += after;
        recorder.recordSent(bytes, port, baud);
    };
    auto receive = [&](const QByteArray& bytes, int port = 1, int baud = 115200, int after = 15) {
        clock += after;
        recorder.recordReceived(bytes, port, baud);
    };

    // Autodetection: a silent port, then one that answers.
    send("<S1>", 2, 9600);
    recorder.recordClosed(2);
    send("<S1>", 1, 115200, 2000);
    receive("\x11");
    recorder.recordClosed(1);
    // Connect and the printer's information.
    send("<S2>", 1, 115200, 300);
    receive("22,0,0,0,0,0,0,0,FGL46A12\r");
    send("<SN>");
    receive("SN# 123456\r");
    send("<S7>");
    receive("0001A2B3");
    // Status reports.
    receive("\x0a", 1, 115200, 4000);
    receive("\x12\x10", 1, 115200, 3000);
    receive("\x06", 1, 115200, 2000);
    // A console send.
    send("<RE2>\r\n<F3><HW1,1>TICKET<p>", 1, 115200, 5000);
    // A logo upload, then a font upload in pieces with a report between two of them.
    send(vorel::logoFrame(QByteArray(1200, char(0x55))), 1, 115200, 3000);
    const QByteArray font = vorel::fontFrame(QByteArray(107848, char(0x20)));
    for (qsizetype at = 0; at < font.size(); at += 2048) {
        send(QByteArrayView(font)
                 .sliced(at, std::min<qsizetype>(2048, font.size() - at))
                 .toByteArray(),
             1, 115200, 1);
        if (at == 20480) {
            receive("\x0f", 1, 115200, 1);
        }
    }
    send("<DF10>", 1, 115200, 500);

    vorel::MonitorWindow window(recorder);
    window.show();
    if (argc > 2) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        window.setAskSavePath([path](const QString&) { return path; });
        QTimer::singleShot(1000, &window, &vorel::MonitorWindow::saveAs);
    }
    const int seconds = argc > 1 ? QString(argv[1]).toInt() : 30;
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    return app.exec();
}
