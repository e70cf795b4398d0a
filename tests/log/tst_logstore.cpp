#include "log/logstore.h"
#include "support/testbytes.h"

#include <QTest>

using vorel::LogStore;
using vorel::test::bytes;

// The log's store: the exact text of its lines, where each starts, Clear, and its size.
class TestLogStore : public QObject {
    Q_OBJECT

private slots:
    void holdsEveryLineExactly_data();
    void holdsEveryLineExactly();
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
    QTest::newRow("beyond Latin-1")
        << QStringList{" [08:00:00] > a", " [08:00:01] !! \u20ac \u00e9 \U0001F600 " + bytes({0xff}),
                       bytes({0xe9, 13}), "\u4e2d"};
}

void TestLogStore::holdsEveryLineExactly()
{
    QFETCH(QStringList, lines);
    LogStore store;
    QString text;
    QList<qsizetype> starts;
    for (const QString& line : lines) {
        starts << text.size();
        store.append(line);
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
        for (const qsizetype length : {qsizetype(0), qsizetype(1), qsizetype(5), qsizetype(40),
                                       text.size()}) {
            QCOMPARE(store.mid(from, length), text.mid(from, length));
        }
    }
    // The bytes for a file: one per character, a line beyond Latin-1 as UTF-8.
    QByteArray expected;
    for (const QString& line : lines) {
        const bool wide = std::any_of(line.begin(), line.end(),
                                      [](QChar ch) { return ch.unicode() > 0xff; });
        expected += (wide ? line.toUtf8() : line.toLatin1()) + "\r\n";
    }
    QCOMPARE(store.toBytes(), expected);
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
    QCOMPARE(store.toBytes(), QByteArray());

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
                           : " [12:00:00] " + bytes({i % 256}) + " (" + QString::number(i % 256) + ")");
    }
    QCOMPARE(store.lineCount(), kLines);
    const double perCharacter = double(store.memoryBytes()) / double(store.size());
    QVERIFY2(perCharacter < 2.0, qPrintable(QString::number(perCharacter)));

    const qsizetype last = kLines - 1;
    QCOMPARE(store.line(last), QStringLiteral(" [12:00:00] << BOCA READY (17)"));
    QCOMPARE(store.lineAt(store.size() - 1), last);
    QCOMPARE(store.lineAt(store.lineStart(last) - 1), last - 1);
    QCOMPARE(store.mid(store.lineStart(last) - 2, 4), QStringLiteral("\r\n ["));
    QCOMPARE(store.line(500000), " [12:00:00] " + bytes({500000 % 256}) + " (" +
                                     QString::number(500000 % 256) + ")");
}

QTEST_GUILESS_MAIN(TestLogStore)
#include "tst_logstore.moc"
