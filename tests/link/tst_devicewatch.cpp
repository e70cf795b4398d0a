// The folder watch under the port list: what it reports, and when.
#include "link/devicewatch.h"
#include "link/linkconstants.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using vorel::DeviceWatch;

namespace {

bool make(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Every path reported by the spy's signals so far.
QSet<QString> reported(const QSignalSpy& spy)
{
    QSet<QString> out;
    for (const QList<QVariant>& args : spy)
        out.unite(args.at(0).value<QSet<QString>>());
    return out;
}

} // namespace

class DeviceWatchTest : public QObject {
    Q_OBJECT

private slots:
    // What counts as a change of an entry, each reported with its path.
    void changesReported_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("made") << "made";
        QTest::newRow("removed") << "removed";
        QTest::newRow("its rights changed") << "rights";
        QTest::newRow("renamed into the folder") << "renamed";
    }
    void changesReported()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("ttyUSB0");
        const QString outside =
            QDir(dir.path()).filePath("../" + QFileInfo(dir.path()).fileName() + "-x");
        if (change != "made" && change != "renamed")
            QVERIFY(make(path));
        DeviceWatch watch;
        QVERIFY(watch.watch({dir.path()}));
        QSignalSpy spy(&watch, &DeviceWatch::changed);
        if (change == "made")
            QVERIFY(make(path));
        else if (change == "removed")
            QVERIFY(QFile::remove(path));
        else if (change == "rights")
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        else {
            QVERIFY(make(outside));
            QVERIFY(QFile::rename(outside, path));
        }
        QVERIFY(spy.wait(2 * vorel::link::kDeviceSettleMaxMs));
        QVERIFY(reported(spy).contains(path));
    }

    // Changes that keep coming are reported within the longest settling, not only once they
    // stop.
    void streamOfChangesReportedWhileItLasts()
    {
        QTemporaryDir dir;
        DeviceWatch watch;
        QVERIFY(watch.watch({dir.path()}));
        QSignalSpy spy(&watch, &DeviceWatch::changed);
        int made = 0;
        QTimer stream;
        stream.setInterval(vorel::link::kDeviceSettleMs / 4);
        QObject::connect(&stream, &QTimer::timeout, [&] {
            make(QDir(dir.path()).filePath(QStringLiteral("tty%1").arg(made++)));
        });
        QElapsedTimer clock;
        clock.start();
        stream.start();
        QVERIFY(spy.wait(3 * vorel::link::kDeviceSettleMaxMs));
        const qint64 firstReport = clock.elapsed();
        stream.stop();
        // The stream runs on for all that time; the first report came well inside it.
        QVERIFY2(firstReport < vorel::link::kDeviceSettleMaxMs + 500,
                 qPrintable(QString::number(firstReport)));
        QVERIFY(reported(spy).contains(QDir(dir.path()).filePath("tty0")));
    }

    // A watched folder removed and made again is watched again (/dev/serial/by-id goes with
    // the last USB adapter and comes back with the next).
    void folderMadeAgainIsWatchedAgain()
    {
        QTemporaryDir dir;
        const QString byId = QDir(dir.path()).filePath("by-id");
        QVERIFY(QDir(dir.path()).mkdir("by-id"));
        DeviceWatch watch;
        QVERIFY(watch.watch({byId}));
        QSignalSpy spy(&watch, &DeviceWatch::changed);
        QVERIFY(QDir(byId).removeRecursively());
        QVERIFY(spy.wait(2 * vorel::link::kDeviceSettleMaxMs));
        QVERIFY(QDir(dir.path()).mkdir("by-id"));
        QVERIFY(QTest::qWaitFor(
            [&] { return reported(spy).contains(byId) && watch.settled() && spy.size() >= 2; },
            3 * vorel::link::kDeviceSettleMaxMs));
        spy.clear();
        const QString link = QDir(byId).filePath("usb-X");
        QVERIFY(make(link));
        QVERIFY(spy.wait(2 * vorel::link::kDeviceSettleMaxMs));
        QVERIFY(reported(spy).contains(link));
    }
};

QTEST_GUILESS_MAIN(DeviceWatchTest)
#include "tst_devicewatch.moc"
