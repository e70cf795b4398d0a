#include "printer/printerinfo.h"
#include "printer/uploadframes.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>

using namespace vorel;
using namespace vorel::test;

namespace {

// A window connected to one printer, with a program folder and a folder of files of its own.
struct BadFileFixture : WindowFixture {
    BadFileFixture()
    {
        printer().setFreeMemory(kFreeMemory);
        startUp();
        program = QDir(files.path()).filePath("program");
        QDir().mkpath(program);
        s().upload.setProgramFolder(program);
        connected = connectTo(1);
        printer().clearReceived();
        logStart = messageCount();
    }

    QString path(const QString& name) const { return QDir(files.path()).filePath(name); }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
    }
    void drop(bool font, const QString& file)
    {
        dropFiles(font ? win().widget(Control::FontDrop) : win().widget(Control::LogoDrop), {file});
    }
    QStringList copies() const
    {
        return QDir(QDir(program).filePath("temp")).entryList(QDir::Files | QDir::Hidden);
    }

    static constexpr quint32 kFreeMemory = 4000;
    QTemporaryDir files;
    QString program;
    bool connected = false;
    int logStart = 0;
};

} // namespace

// Files that are not what an upload needs: each gets one clear outcome, and the printer
// receives either the whole frame or nothing at all.
class BadFilesTest : public QObject {
    Q_OBJECT
private slots:
    // Files that cannot be read as a whole: one line naming the file, nothing sent, no copy,
    // no Refresh, the pointer back to normal.
    void refused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("font");
        QTest::addColumn<QString>("line"); // "%1" is the path

        QTest::newRow("larger than the free memory")
            << "large" << true << "!! Not enough free memory space!";
        QTest::newRow("one byte over, logo")
            << "overByOne" << false << "!! Not enough free memory space!";
        QTest::newRow("a folder") << "folder" << true << "!! Can't read the file %1!";
        QTest::newRow("a dangling link") << "dangling" << false << "!! Can't read the file %1!";
        QTest::newRow("a missing file") << "missing" << true << "!! Can't read the file %1!";
        QTest::newRow("no read permission") << "noRead" << true << "!! Can't read the file %1!";
    }
    void refused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, font);
        QFETCH(QString, line);
        BadFileFixture f;
        QVERIFY(f.connected);
        const QString ext = font ? ".ttf" : ".pcx";
        const QString file = f.path(kind + ext);
        if (kind == "large") {
            f.write(kind + ext, QByteArray(3 * BadFileFixture::kFreeMemory, 'x'));
        } else if (kind == "overByOne") {
            f.write(kind + ext, QByteArray(BadFileFixture::kFreeMemory + 1, 'x'));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(f.path("gone" + ext), file));
        } else if (kind == "noRead") {
            f.write(kind + ext, "secret bytes");
            QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
            QFile probe(file);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this user reads files without read permission (root)");
        }

        f.drop(font, file);
        QCOMPARE(f.messagesFrom(f.logStart),
                 QStringList{line.contains("%1") ? line.arg(file) : line});
        QTest::qWait(150);
        QCOMPARE(f.printer().received(), QByteArray());
        QVERIFY(f.copies().isEmpty());
        QCOMPARE(f.platform.hourglassDepth, 0);
        QVERIFY(f.s().port.isOpen());
    }

    // Files that are uploaded: the printer gets the one whole frame, the copy keeps the name.
    void uploaded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("font");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("copy");

        QTest::newRow("0 bytes, font") << "empty.ttf" << true << QByteArray() << "empty.ttf";
        QTest::newRow("0 bytes, logo") << "empty.pcx" << false << QByteArray() << "empty.pcx";
        QTest::newRow("exactly the free memory")
            << "full.pcx" << false << QByteArray(BadFileFixture::kFreeMemory, '\xff') << "full.pcx";
        const QString odd = QString::fromUtf8("my \"odd\" 'font' Äröß ünï.ttf");
        QTest::newRow("blanks, quotes, non-ASCII")
            << odd << true << QByteArray("\x00\x01 \"'\r\n\xc3\xa4", 9) << odd;
        QTest::newRow("blanks and a dot in the name")
            << QString::fromUtf8("logo für ticket.v2.PCX") << false << QByteArray("L0G0")
            << QString::fromUtf8("logo für ticket.pcx");
    }
    void uploaded()
    {
        QFETCH(QString, name);
        QFETCH(bool, font);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, copy);
        BadFileFixture f;
        QVERIFY(f.connected);
        f.write(name, bytes);

        f.drop(font, f.path(name));
        const QByteArray frame = font ? fontFrame(bytes) : logoFrame(bytes);
        QVERIFY(f.printer().waitForReceived(std::size_t(frame.size()), 2000));
        QCOMPARE(f.printer().received().left(frame.size()), frame);
        const QStringList lines = f.messagesFrom(f.logStart);
        const QString uploading = QString(font ? "> Uploading font (" : "> Uploading logo (") +
                                  QString::number(kibFigure(bytes.size())) + "KiB)...";
        QCOMPARE(lines.mid(0, 2), (QStringList{uploading, font ? "> Font upload finished!"
                                                               : "> Logo upload finished!"}));
        QCOMPARE(f.copies(), QStringList{copy});
        QFile copied(QDir(f.program).filePath("temp/" + copy));
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), bytes);
        const auto stored = font ? f.printer().fonts() : f.printer().logos();
        QCOMPARE(stored.values(), QList<QByteArray>{bytes});
        QCOMPARE(f.platform.hourglassDepth, 0);
    }

    // The working copy never leaves a real temp folder: a link at the copy's name is
    // replaced by the copy, never written through, and a temp that is a link or a plain file
    // gets no copy. The outside file stays as it was (or is not made), and the upload is sent.
    void workingCopyNeverFollowsALink_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link at the name to an existing file") << "linkToFile";
        QTest::newRow("dangling link at the name") << "danglingLink";
        QTest::newRow("temp is a link to a folder") << "tempLink";
        QTest::newRow("temp is a plain file") << "tempFile";
    }
    void workingCopyNeverFollowsALink()
    {
        QFETCH(QString, kind);
        BadFileFixture f;
        QVERIFY(f.connected);
        const QString temp = QDir(f.program).filePath("temp");
        const QString outside = f.path("outside/victim.pcx");
        QVERIFY(QDir().mkpath(f.path("outside")));
        const QByteArray original("the other file, not to be touched");
        if (kind != "danglingLink")
            f.write("outside/victim.pcx", original);
        if (kind == "linkToFile" || kind == "danglingLink") {
            QVERIFY(QDir().mkpath(temp));
            QVERIFY(QFile::link(outside, QDir(temp).filePath("victim.pcx")));
        } else if (kind == "tempLink") {
            QFile::remove(outside);
            QVERIFY(QFile::link(f.path("outside"), temp));
        } else {
            QFile plain(temp);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.write("a file where the folder would be");
        }

        const QByteArray logo("logo bytes \x00\xff", 13);
        f.write("victim.pcx", logo);
        f.drop(false, f.path("victim.pcx"));

        QCOMPARE(f.printer().logos().values(), QList<QByteArray>{logo});
        QCOMPARE(f.messagesFrom(f.logStart).value(1), QString("> Logo upload finished!"));
        if (kind == "danglingLink" || kind == "tempLink") {
            QVERIFY(!QFileInfo::exists(outside));
        } else {
            QFile o(outside);
            QVERIFY(o.open(QIODevice::ReadOnly));
            QCOMPARE(o.readAll(), original);
        }
        QCOMPARE(QDir(f.path("outside")).entryList(QDir::Files | QDir::Hidden),
                 kind == "linkToFile" || kind == "tempFile" ? QStringList{"victim.pcx"}
                                                            : QStringList{});
        if (kind == "linkToFile" || kind == "danglingLink") {
            const QFileInfo copy(QDir(temp).filePath("victim.pcx"));
            QVERIFY(!copy.isSymLink());
            QFile c(copy.filePath());
            QVERIFY(c.open(QIODevice::ReadOnly));
            QCOMPARE(c.readAll(), logo);
            QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"victim.pcx"});
        } else if (kind == "tempLink") {
            QVERIFY(QFileInfo(temp).isSymLink());
        } else {
            QFile plain(temp);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QCOMPARE(plain.readAll(), QByteArray("a file where the folder would be"));
        }
    }
};

QTEST_MAIN(BadFilesTest)
#include "tst_badfiles.moc"
