// The Windows program against a printer on a real COM port, run by scripts/windows --test under
// Wine: the simulated printer runs on the host and Wine's COM1 is its line. The script names
// the port (VOREL_PORTS=1=COM1), the printer's serial number (VOREL_TEST_SERIAL) and a folder
// (VOREL_TEST_SIGNALS) through which the two tell each other how far they are: this test
// writes "connected" when the information is read and waits for the printer's report;
// "unplug" when the script is to pull the printer out (its line hung up, its port gone from
// Windows' list of serial ports), "unplugged" when the window has seen it go and waits for it
// to come back; "shown" when the window is worth a screenshot, and waits for "shot".

#include "app/mainwindow.h"
#include "app/session.h"
#include "support/fakeplatform.h"
#include "support/windowdriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace vorel::test {

namespace {

template <typename Condition> bool waitFor(Condition condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

QString signalPath(const QString& name)
{
    return QDir(qEnvironmentVariable("VOREL_TEST_SIGNALS")).filePath(name);
}

void tell(const QString& name)
{
    QFile file(signalPath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

bool heard(const QString& name, int timeoutMs)
{
    return waitFor([&] { return QFile::exists(signalPath(name)); }, timeoutMs);
}

} // namespace

class TstWindowsProgram : public QObject {
    Q_OBJECT

private slots:
    void connectReportUploadQuit()
    {
        QVERIFY2(qEnvironmentVariableIsSet("VOREL_TEST_SIGNALS"), "run by scripts/windows --test");
        FakePlatform platform;
        MainWindow window(platform);
        window.startUp();
        window.show();
        const WindowDriver win(window);
        Session& s = window.session();

        // The faces the window draws with are the ones it names (no serif stand-in), a
        // sans-serif one and a fixed-pitch one in the editor.
        const QFontInfo face(win.widget(Control::ConnectionStatus)->font());
        QVERIFY2(QFontDatabase::hasFamily(face.family()), qPrintable(face.family()));
        QCOMPARE(face.family(), window.font().family());
        QVERIFY2(QFontInfo(win.widget(Control::Command)->font()).fixedPitch(),
                 qPrintable(QFontInfo(win.widget(Control::Command)->font()).family()));
        qInfo("faces: %s, %s; the system has: %s", qPrintable(face.family()),
              qPrintable(QFontInfo(win.widget(Control::Command)->font()).family()),
              qPrintable(QFontDatabase::families().join(", ")));

        // The start-up notice was shown and COM1 opened in the scan.
        QVERIFY(!platform.informations.isEmpty());
        QVERIFY2(s.log.text().contains("< COM1 found!"), qPrintable(s.log.text()));
        QVERIFY(win.list(Control::Port)->findData(1) >= 0);

        win.list(Control::Port)->setCurrentIndex(win.list(Control::Port)->findData(1));
        win.press(Control::Connect);
        QVERIFY2(
            waitFor([&] { return win.caption(Control::ConnectionStatus) == "Connected"; }, 10000),
            qPrintable(s.log.text()));
        // The caption holds the answer up to and with its carriage return, as on Linux.
        QCOMPARE(win.caption(Control::SerialNumber),
                 qEnvironmentVariable("VOREL_TEST_SERIAL") + "\r");
        QVERIFY(s.log.text().contains("> Connected on COM1"));

        // The printer reports that it ran out of paper.
        tell("connected");
        QVERIFY2(waitFor([&] { return s.log.text().contains("!! OUT OF PAPER"); }, 10000),
                 qPrintable(s.log.text()));

        // Unplugged, the link ends and the window waits for the port; plugged back in, the
        // link is opened again with its settings and the information read again.
        tell("unplug");
        QVERIFY2(waitFor(
                     [&] {
                         return !s.port.isOpen() &&
                                win.caption(Control::ConnectionStatus) == "Waiting for COM1…";
                     },
                     20000),
                 qPrintable(s.log.text() + "|" + win.caption(Control::ConnectionStatus)));
        tell("unplugged");
        QVERIFY2(waitFor(
                     [&] {
                         return s.log.text().contains("> Reconnected on COM1") &&
                                win.caption(Control::ConnectionStatus) == "Connected" &&
                                s.actionDepth == 0;
                     },
                     30000),
                 qPrintable(s.log.text()));
        QCOMPARE(s.connection.reconnects(), 1);

        // A font goes to the printer whole (the script asks the printer what it stored).
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString font = dir.filePath("wine-font.ttf");
        QFile file(font);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(6000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + 3);
        file.write(bytes);
        file.close();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(font)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(win.widget(Control::FontDrop), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(win.widget(Control::FontDrop), &drop);
        QVERIFY2(waitFor([&] { return s.log.text().contains("> Font upload finished!"); }, 30000),
                 qPrintable(s.log.text()));
        // The working copy lies in the program's folder with the Windows separators.
        QVERIFY(QFile::exists(QCoreApplication::applicationDirPath() + "/temp/wine-font.ttf"));

        tell("shown");
        QVERIFY(heard("shot", 20000));

        // Quit asks first while the port is open.
        platform.questionAnswers << true;
        win.press(Control::Quit);
        QVERIFY(waitFor([&] { return platform.exited; }, 5000));
        QVERIFY(!s.port.isOpen());
    }
};

} // namespace vorel::test

QTEST_MAIN(vorel::test::TstWindowsProgram)
#include "tst_windowsprogram.moc"
