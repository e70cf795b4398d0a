#include "log/logstore.h"
#include "support/testbytes.h"

#include <QStringDecoder>
#include <QTest>

using vorel::LogStore;
using vorel::test::bytes;

namespace {

// The store holds exactly `lines`: its text, each line, where each starts, every range of
// the text, and the text for a file.
void checkHolds(const LogStore& store, const QStringList& lines)
{
    QString text;
    QList<qsizetype> starts;
    for (const QString& line : lines) {
        starts << text.size();
        text += line + "\r\n";
    }
    QCOMPARE(store.text(), text);
    QCOMPARE(store.size(), text.size());
    QCOMPARE(store.isEmpty(), lines.isEmpty());
    QCOMPARE(store.lineCount(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(store.line(i), lines[i]);
        QCOMPARE(store.lineStart(i), starts[i]);
        QCOMPARE(store.lineLength(i), lines[i].size());
        // Every position of the line, its CR LF included, belongs to it.
        for (qsizetype at = starts[i]; at < starts[i] + lines[i].size() + 2; ++at) {
            QCOMPARE(store.lineAt(at), i);
        }
    }
    // Any range of the text, across lines too.
    for (qsizetype from = 0; from <= text.size(); from += 7) {
        for (const qsizetype length :
             {qsizetype(0), qsizetype(1), qsizetype(5), qsizetype(40), text.size()}) {
            QCOMPARE(store.mid(from, length), text.mid(from, length));
        }
    }
    // The text for a file: UTF-8 throughout, one line of the file for each line of the log,
    // each as the pane shows it, with nothing in it that a reader could take for a line break.
    const QByteArray saved = store.savedText();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(saved);
    QVERIFY(!utf8.hasError());
    QVERIFY(decoded.isEmpty() || decoded.endsWith("\r\n"));
    QStringList savedLines = decoded.split("\r\n");
    savedLines.removeLast();
    QCOMPARE(savedLines.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(savedLines[i], vorel::logLineForDisplay(lines[i]));
        QCOMPARE(QStringView(savedLines[i]).toUcs4().size(), QStringView(lines[i]).toUcs4().size());
        for (const QChar ch : savedLines[i]) {
            QVERIFY2(ch.unicode() >= 0x20 && ch != QChar(0x7f) && ch != QChar(0x85) &&
                         ch != QChar::LineSeparator && ch != QChar::ParagraphSeparator,
                     qPrintable(QString::number(ch.unicode(), 16)));
        }
    }
    QCOMPARE(store.savedText(1, 1), QByteArray());
}

} // namespace

// The log's store: the exact text of its lines, where each starts, dropping the oldest, Clear,
// and its size.
class TestLogStore : public QObject {
    Q_OBJECT

private slots:
    void holdsEveryLineExactly_data();
    void holdsEveryLineExactly();
    void replaceFirstLinesKeepsTheRest_data();
    void replaceFirstLinesKeepsTheRest();
    void clearEmptiesAndStartsAgain();
    void manyLinesCostAboutTheirCharacters();
};

void TestLogStore::holdsEveryLineExactly_data()
{
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("none") << QStringList{};
    QTest::newRow("one") << QStringList{" [14:03:09] ** Welcome to Vorel 1.0b **"};
    QTest::newRow("empty message") << QStringList{" [09:05:07] ", " [09:05:07] > a"};
    QTest::newRow("empty line") << QStringList{"", "x", ""};
    // Every byte the printer can send, CR and LF inside a line among them.
    QString everyByte;
    for (int code = 0; code < 256; ++code) {
        everyByte += QChar(char16_t(code));
    }
    QTest::newRow("every byte") << QStringList{" [00:00:00] " + everyByte, bytes({13, 10})};
    QTest::newRow("beyond Latin-1") << QStringList{
        " [08:00:00] > a", " [08:00:01] !! \u20ac \u00e9 \U0001F600 " + bytes({0xff}),
        bytes({0xe9, 13}), "\u4e2d", " [08:00:02] > /tmp/a\u2028b\u2029c"};
}

void TestLogStore::holdsEveryLineExactly()
{
    QFETCH(QStringList, lines);
    LogStore store;
    for (const QString& line : lines) {
        store.append(line);
    }
    checkHolds(store, lines);
}

// The oldest lines go, one line takes their place, and the store holds exactly that line and
// the rest, in the room it had (when the new line is no longer than what went).
void TestLogStore::replaceFirstLinesKeepsTheRest_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("replaced");
    QTest::addColumn<QString>("line");

    const QStringList mixed = {" [08:00:00] > a \u20ac",       " [08:00:01] << BOCA READY (17)",
                               " [08:00:02] > b \U0001F600",   " [08:00:03] " + bytes({13, 10, 0}),
                               " [08:00:04] > c \u00e9\u4e2d", " [08:00:05] > d"};
    QTest::newRow("one line") << mixed << 1 << " [09:00:00] \u2026 1 older line dropped";
    QTest::newRow("wide lines on both sides")
        << mixed << 3 << " [09:00:00] \u2026 3 older lines dropped";
    QTest::newRow("all but the last") << mixed << 5 << " [09:00:00] > Latin-1 only";
    QTest::newRow("longer than what went")
        << QStringList{"a", "b", "\u20acc", "d"} << 2 << " [09:00:00] \u2026 2 older lines dropped";
}

void TestLogStore::replaceFirstLinesKeepsTheRest()
{
    QFETCH(QStringList, lines);
    QFETCH(int, replaced);
    QFETCH(QString, line);
    LogStore store;
    for (const QString& l : lines) {
        store.append(l);
    }
    const qsizetype heldBefore = store.memoryBytes();
    const bool inPlace = line.size() <= store.lineStart(replaced) - 2;
    store.replaceFirstLines(replaced, line);
    checkHolds(store, QStringList{line} + lines.mid(replaced));
    if (inPlace) {
        QVERIFY(store.memoryBytes() <= heldBefore + 64 + 2 * line.size());
    }

    // It goes on as a log: more lines, and another replacement over the first.
    store.append(u" [09:00:01] > e \u20ac");
    store.replaceFirstLines(2, u"x");
    checkHolds(store,
               QStringList{"x"} + lines.mid(replaced + 1) + QStringList{" [09:00:01] > e \u20ac"});
}

void TestLogStore::clearEmptiesAndStartsAgain()
{
    LogStore store;
    for (int i = 0; i < 1000; ++i) {
        store.append(" [12:00:00] > line " + QString::number(i) + (i % 10 ? "" : " \u20ac"));
    }
    const qsizetype held = store.memoryBytes();
    QVERIFY(held > 20000);
    store.clear();
    QCOMPARE(store.text(), QString());
    QCOMPARE(store.lineCount(), 0);
    QCOMPARE(store.size(), 0);
    QVERIFY(store.memoryBytes() < 64);
    QCOMPARE(store.savedText(), QByteArray());

    store.append(QString(" [12:00:01] > again \u20ac"));
    QCOMPARE(store.text(), QString(" [12:00:01] > again \u20ac\r\n"));
    QCOMPARE(store.lineStart(0), 0);
    QCOMPARE(store.line(0), QString(" [12:00:01] > again \u20ac"));
}

// A million short lines (a long flood of single status bytes): the store holds about one byte
// per character, and finds lines and positions at the far end.
void TestLogStore::manyLinesCostAboutTheirCharacters()
{
    LogStore store;
    constexpr int kLines = 1000000;
    for (int i = 0; i < kLines; ++i) {
        store.append(i % 2 ? QStringLiteral(" [12:00:00] << BOCA READY (17)")
                           : " [12:00:00] " + bytes({i % 256}) + " (" + QString::number(i % 256) +
                                 ")");
    }
    QCOMPARE(store.lineCount(), kLines);
    const double perCharacter = double(store.memoryBytes()) / double(store.size());
    QVERIFY2(perCharacter < 2.0, qPrintable(QString::number(perCharacter)));

    const qsizetype last = kLines - 1;
    QCOMPARE(store.line(last), QStringLiteral(" [12:00:00] << BOCA READY (17)"));
    QCOMPARE(store.lineAt(store.size() - 1), last);
    QCOMPARE(store.lineAt(store.lineStart(last) - 1), last - 1);
    QCOMPARE(store.mid(store.lineStart(last) - 2, 4), QStringLiteral("\r\n ["));
    QCOMPARE(store.line(500000),
             " [12:00:00] " + bytes({500000 % 256}) + " (" + QString::number(500000 % 256) + ")");
}

QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
