#include "app/qtplatformservices.h"
#include "printer/printerinfo.h"
#include "printer/upload.h"
#include "printer/uploadframes.h"
#include "support/windowfixture.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Files made by the system's bytes of their paths, removed again with the object (a
// temporary folder cannot remove names that are not valid UTF-8 itself).
class SystemFiles {
public:
    SystemFiles() = default;
    ~SystemFiles()
    {
        for (const QByteArray& path : m_paths)
            ::unlink(path.constData());
    }
    SystemFiles(const SystemFiles&) = delete;
    SystemFiles& operator=(const SystemFiles&) = delete;

    void write(const QByteArray& path, const QByteArray& bytes)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qFatal("cannot write %s", path.constData());
        ::close(fd);
        m_paths << path;
    }

private:
    QList<QByteArray> m_paths;
};

// The permission bits of a file, or -1 when it is not there.
int modeOf(const QString& path)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Sets an environment variable for as long as the object lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Opens and closes the write end of a named pipe a while after it starts, so that an opening
// of the read end that waits for a writer is released (and seen) instead of hanging the test.
class PipeRescuer {
public:
    explicit PipeRescuer(const QString& fifo)
        : m_path(QFile::encodeName(fifo)), m_thread([this] { run(); })
    {
    }
    ~PipeRescuer() { stop(); }
    PipeRescuer(const PipeRescuer&) = delete;
    PipeRescuer& operator=(const PipeRescuer&) = delete;
    // Stops it; true when a reader was waiting at the pipe and had to be released.
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_released;
    }

private:
    void run()
    {
        using namespace std::chrono_literals;
        // An opening that does not wait is over long before this.
        for (int i = 0; i < 100 && !m_stop; ++i)
            std::this_thread::sleep_for(10ms);
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd); // the waiting reader goes on and meets the end of the pipe
                m_released = true;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    QByteArray m_path;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_released = false;
    std::thread m_thread;
};

// A drop as the desktop sends it, from the text of its URI list.
void dropUriList(QWidget* target, const QByteArray& uriList)
{
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), uriList);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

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
        // No font and no logo: the printer would take what comes next as its data.
        QTest::newRow("0 bytes, font")
            << "empty" << true << "!! The file %1 is empty: nothing to upload!";
        QTest::newRow("0 bytes, logo")
            << "empty" << false << "!! The file %1 is empty: nothing to upload!";
        QTest::newRow("a folder") << "folder" << true << "!! Can't read the file %1!";
        QTest::newRow("a dangling link") << "dangling" << false << "!! Can't read the file %1!";
        QTest::newRow("a missing file") << "missing" << true << "!! Can't read the file %1!";
        QTest::newRow("no read permission") << "noRead" << true << "!! Can't read the file %1!";
        // The opening neither waits for a writer nor takes a device as a file.
        QTest::newRow("a named pipe") << "pipe" << true << "!! Can't read the file %1!";
        QTest::newRow("a link to a device") << "device" << false << "!! Can't read the file %1!";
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
        } else if (kind == "empty") {
            f.write(kind + ext, QByteArray());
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
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0644) == 0);
        } else if (kind == "device") {
            QVERIFY(QFile::link("/dev/null", file));
        }

        std::optional<PipeRescuer> rescuer;
        if (kind == "pipe")
            rescuer.emplace(file);
        f.drop(font, file);
        if (rescuer)
            QVERIFY2(!rescuer->stop(), "the upload waited at the pipe for a writer");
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

    // A name whose bytes are not valid UTF-8 is the name of its file all the way to the
    // opening, from a drop and from the dialog.
    void nameNotValidUtf8_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("dropped") << false;
        QTest::newRow("chosen in the dialog") << true;
    }
    void nameNotValidUtf8()
    {
        QFETCH(bool, dialog);
        BadFileFixture f;
        QVERIFY(f.connected);
        const QByteArray path = QFile::encodeName(f.files.path()) + "/bad\xff\xfename.ttf";
        const QByteArray font("font of an odd name");
        SystemFiles made;
        made.write(path, font);

        if (dialog) {
            f.platform.openFileSystemAnswers << path;
            QTest::mouseDClick(f.win().widget(Control::FontDrop), Qt::LeftButton);
        } else {
            dropUriList(f.win().widget(Control::FontDrop),
                        "file://" + path.toPercentEncoding("/") + "\r\n");
        }
        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{font});
        QCOMPARE(f.messagesFrom(f.logStart).mid(0, 2),
                 (QStringList{"> Uploading font (0KiB)...", "> Font upload finished!"}));
        QCOMPARE(f.copies().size(), 1);
    }

    // The dialog reports such a name as text; the file is found again by it in its folder,
    // unless the text fits no entry or more than one.
    void nameFoundAgainFromItsText_data()
    {
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::addColumn<QByteArray>("shown"); // the name as the dialog shows it, UTF-8
        QTest::addColumn<QByteArray>("found"); // the entry found; empty: the text as it is
        QTest::newRow("bytes that are not UTF-8")
            << QList<QByteArray>{"bad\xff\xfename.ttf", "other.ttf"}
            << QByteArray("bad\xef\xbf\xbd\xef\xbf\xbdname.ttf")
            << QByteArray("bad\xff\xfename.ttf");
        QTest::newRow("a valid name stays")
            << QList<QByteArray>{"gut\xc3\xa4.ttf"} << QByteArray("gut\xc3\xa4.ttf")
            << QByteArray("gut\xc3\xa4.ttf");
        QTest::newRow("two entries show the same")
            << QList<QByteArray>{"a\xff.ttf", "a\xfe.ttf"} << QByteArray("a\xef\xbf\xbd.ttf")
            << QByteArray();
        QTest::newRow("no entry shows it")
            << QList<QByteArray>{"b\xff.ttf"} << QByteArray("c\xef\xbf\xbd.ttf") << QByteArray();
    }
    void nameFoundAgainFromItsText()
    {
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, found);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + '/';
        SystemFiles made;
        for (const QByteArray& entry : entries)
            made.write(folder + entry, "x");
        const QString text = dir.path() + '/' + QString::fromUtf8(shown);
        QCOMPARE(systemPathOf(text), found.isEmpty() ? QFile::encodeName(text) : folder + found);
    }

    // A working copy is readable by its owner alone, whatever the mode of its source, the
    // umask, or an earlier copy of the same name.
    void workingCopyIsPrivate_data()
    {
        QTest::addColumn<int>("sourceMode");
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("earlierCopy");
        QTest::newRow("readable source, umask 0") << 0666 << 0 << false;
        QTest::newRow("private source, usual umask") << 0600 << 022 << false;
        QTest::newRow("over an earlier copy of mode 0644") << 0644 << 022 << true;
    }
    void workingCopyIsPrivate()
    {
        QFETCH(int, sourceMode);
        QFETCH(int, umask);
        QFETCH(bool, earlierCopy);
        BadFileFixture f;
        QVERIFY(f.connected);
        const QString temp = QDir(f.program).filePath("temp");
        if (earlierCopy) {
            QVERIFY(QDir().mkpath(temp));
            QFile old(QDir(temp).filePath("private.ttf"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            QVERIFY(::fchmod(old.handle(), 0644) == 0);
        }
        f.write("private.ttf", "font bytes");
        QVERIFY(::chmod(QFile::encodeName(f.path("private.ttf")).constData(), mode_t(sourceMode)) ==
                0);

        const mode_t saved = ::umask(mode_t(umask));
        f.drop(true, f.path("private.ttf"));
        ::umask(saved);
        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{"font bytes"});
        QCOMPARE(modeOf(QDir(temp).filePath("private.ttf")), 0600);
    }

    // What counts as a system folder, where an installed program keeps nothing.
    void systemFolders_data()
    {
        QTest::addColumn<QString>("folder"); // "<tmp>" is a folder of the test's own
        QTest::addColumn<bool>("system");
        QTest::newRow("/usr/bin") << "/usr/bin" << true;
        QTest::newRow("/usr itself") << "/usr" << true;
        QTest::newRow("under /opt") << "/opt/vorel" << true;
        QTest::newRow("a link to /usr/bin") << "<tmp>/link" << true;
        QTest::newRow("a writable folder of the user") << "<tmp>" << false;
        QTest::newRow("a folder the user may not write") << "<tmp>/readonly" << true;
    }
    void systemFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, system);
        QTemporaryDir dir;
        // The test's folder is one an ordinary user could own.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(QFile::link("/usr/bin", QDir(dir.path()).filePath("link")));
        QVERIFY(QDir(dir.path()).mkdir("readonly"));
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("readonly")).constData(), 0555) == 0);
        folder.replace("<tmp>", dir.path());
        if (::geteuid() == 0 && folder.endsWith("/readonly")) {
            // Root writes everywhere: the folder is judged as an ordinary user would see it.
            QVERIFY(::seteuid(65534) == 0);
            const bool judged = isSystemFolder(folder);
            QVERIFY(::seteuid(0) == 0);
            QCOMPARE(judged, system);
            return;
        }
        QCOMPARE(isSystemFolder(folder), system);
    }

    // A program installed in a system folder writes its copies into the user's cache, in
    // folders of the user's own, and its dialog starts at home, then where the last file was
    // chosen.
    void installedProgramKeepsOutOfItsFolder()
    {
        BadFileFixture f;
        QVERIFY(f.connected);
        const QString cache = f.path("cache");
        const ScopedEnv xdg("XDG_CACHE_HOME", QFile::encodeName(cache));
        const bool hadTemp = QFileInfo::exists("/usr/bin/temp");
        f.s().upload.setProgramFolder("/usr/bin");

        f.write("small.ttf", "small font");
        f.drop(true, f.path("small.ttf"));
        const bool wroteIntoUsr = !hadTemp && QFileInfo::exists("/usr/bin/temp");
        if (wroteIntoUsr)
            QDir("/usr/bin/temp").removeRecursively();
        QVERIFY(!wroteIntoUsr);
        QCOMPARE(f.printer().fonts().values(), QList<QByteArray>{"small font"});
        const QString copy = QDir(cache).filePath("vorel/temp/small.ttf");
        QCOMPARE(modeOf(copy), 0600);
        QCOMPARE(modeOf(QDir(cache).filePath("vorel")), 0700);
        QCOMPARE(modeOf(QDir(cache).filePath("vorel/temp")), 0700);

        // The dialog: home first, then the folder of the file chosen last (also when that
        // file was refused).
        QVERIFY(QDir().mkpath(f.path("fonts")));
        f.write("fonts/chosen.pcx", "a logo in the font dialog");
        f.platform.openFileAnswers << f.path("fonts/chosen.pcx");
        QTest::mouseDClick(f.win().widget(Control::FontDrop), Qt::LeftButton);
        QTest::mouseDClick(f.win().widget(Control::LogoDrop), Qt::LeftButton);
        QCOMPARE(f.platform.openFilesAsked,
                 (QStringList{"[Open] Choose a TTF font|" + QDir::homePath() + "|TTF Files|*.ttf",
                              "[Open] Choose a PCX logo|" + f.path("fonts") + "|PCX Files|*.pcx"}));
    }
};

QTEST_MAIN(BadFilesTest)
#include "tst_badfiles.moc"
