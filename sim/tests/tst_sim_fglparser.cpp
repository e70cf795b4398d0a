/*
 * Checks how FglParser turns a byte stream into events and how escapeBytes prints raw bytes. The
 * table rows go through the parser twice, whole and byte by byte, and render() flattens the
 * resulting events into one string to compare. Two further tests feed a download one byte larger
 * than the parser keeps, and long streams of seeded noise. Slots ending in _data fill the table
 * that Qt Test hands row by row to the slot of the same name. No parser is shared between tests,
 * so they can run in any order.
 */
#include "sim/fglparser.h"
#include "sim/simconstants.h"

#include <QTest>

#include <random>

using vorel::sim::FglEvent;
using vorel::sim::FglParser;

namespace {

// A byte string literal with its NULs kept.
template <std::size_t N> QByteArray raw(const char (&literal)[N])
{
    // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside.
    return QByteArray(literal, N - 1);
}

// One line per event; adjacent text is merged, since how text is cut into events depends only
// on how the input was cut into calls.
QString render(const std::vector<FglEvent>& events)
{
    QStringList lines;
    QString text;
    auto flush = [&] {
        if (!text.isEmpty())
            lines << "text " + text;
        text.clear();
    };
    for (const FglEvent& e : events) {
        const QString data = QString::fromStdString(vorel::sim::escapeBytes(e.data));
        if (e.kind == FglEvent::Kind::Text) {
            text += data;
            continue;
        }
        // Pending text must go out before the event that follows it, or the order of the stream
        // would be lost.
        flush();
        switch (e.kind) {
        case FglEvent::Kind::Command:
            lines << "cmd " + QString::fromStdString(e.text);
            break;
        case FglEvent::Kind::FormFeed:
            lines << "ff";
            break;
        case FglEvent::Kind::Font:
            lines << QStringLiteral("font %1 %2").arg(e.length).arg(data);
            break;
        case FglEvent::Kind::Logo:
            lines << QStringLiteral("logo %1 %2").arg(e.length).arg(data);
            break;
        case FglEvent::Kind::BadCommand:
            lines << "bad " + data;
            break;
        case FglEvent::Kind::BadDownload:
            lines << "baddl " + QString::fromStdString(e.text);
            break;
        // Not reached, since text events continue before the switch.
        case FglEvent::Kind::Text:
            break;
        }
    }
    flush();
    return lines.join(" | ");
}

// Borrows the bytes without copying, so the array must outlive the view. The explicit size carries
// embedded NULs through.
std::string_view view(const QByteArray& data)
{
    return std::string_view(data.constData(), static_cast<std::size_t>(data.size()));
}

} // namespace

class TestFglParser : public QObject {
    Q_OBJECT

private slots:
    void events_data();
    void events();
    void downloadOverTheKeptSizeIsMarkedTruncated();
    void randomInputNeverBreaksTheParser_data();
    void randomInputNeverBreaksTheParser();
    void escapeBytes_data();
    void escapeBytes();
};

void TestFglParser::events_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("idleAfter");

    const QByteArray longRun(4096, 'A');
    const auto max = static_cast<qsizetype>(vorel::sim::kMaxCommandLength);

    QTest::newRow("status query") << QByteArray("<S1>") << "cmd S1" << true;
    QTest::newRow("repeat, text, print")
        << QByteArray("<RE4>\r\nHello<p>") << "cmd RE4 | text \\r\\nHello | cmd p" << true;
    QTest::newRow("form feed prints") << QByteArray("ab\x0C") << "text ab | ff" << true;
    QTest::newRow("font frame, '>' in the data")
        << QByteArray("<PF><ttf3>a>b<S1>") << "cmd PF | font 3 a>b | cmd S1" << true;
    // The six data bytes are NUL, ESC, '<', 'S', '1' and '>', so the second '>' is already outside
    // the frame and comes out as text.
    QTest::newRow("font data hides commands, NUL and ESC")
        << raw("<PF><ttf6>\0\x1B<S1>>") << "cmd PF | font 6 \\x00\\x1B<S1> | text >" << true;
    // The length covers only 0A 00 FF. The ESC bytes around the commands and after the data yield
    // no text event.
    QTest::newRow("logo frame") << raw("\x1B<PF>\x1B<pcx><G3>\x0A\x00\xFF\x1B")
                                << R"(cmd PF | cmd pcx | logo 3 \n\x00\xFF)" << true;
    QTest::newRow("empty logo") << QByteArray("\x1B<PF>\x1B<pcx><G0>\x1B")
                                << "cmd PF | cmd pcx | logo 0 " << true;
    QTest::newRow("ttf without PF is a plain command")
        << QByteArray("<ttf3>abc") << "cmd ttf3 | text abc" << true;
    // PF prepares only for the command right after it; with S1 in between, ttf3 takes no data and
    // abc stays text.
    QTest::newRow("another command between PF and ttf")
        << QByteArray("<PF><S1><ttf3>abc") << "cmd PF | cmd S1 | cmd ttf3 | text abc" << true;
    QTest::newRow("font length not a number")
        << QByteArray("<PF><ttfx>") << "cmd PF | baddl ttfx" << true;
    QTest::newRow("font length missing") << QByteArray("<PF><ttf>") << "cmd PF | baddl ttf" << true;
    // 4294967296 is 2^32, one more than 32 bits can hold.
    QTest::newRow("font length over 32 bits")
        << QByteArray("<PF><ttf4294967296>") << "cmd PF | baddl ttf4294967296" << true;
    QTest::newRow("logo length missing")
        << QByteArray("<PF><pcx><G>x") << "cmd PF | cmd pcx | baddl G | text x" << true;
    // Three of ten bytes have arrived, so there is no font event yet and the parser isn't idle.
    QTest::newRow("unfinished download waits") << QByteArray("<PF><ttf10>abc") << "cmd PF" << false;
    QTest::newRow("lone <") << QByteArray("<") << "" << false;
    // The second '<' ends the first as a bad command and itself opens a new one.
    QTest::newRow("nested <<S1>") << QByteArray("<<S1>") << "bad < | cmd S1" << true;
    QTest::newRow("empty brackets") << QByteArray("<>x") << "bad <> | text x" << true;
    // The literal is split because \0 directly followed by 1 would be read as the single octal
    // escape \01.
    QTest::newRow("embedded NUL") << raw("<S\0"
                                         "1>")
                                  << "bad <S | text \\x001>" << true;
    QTest::newRow("CR inside a command") << QByteArray("<S\r1>") << "bad <S | text \\r1>" << true;
    // After '<' and max further bytes the parser gives up on the command; the remaining 4096 - max
    // bytes become text.
    QTest::newRow("4 KB without >")
        << "<" + longRun
        << "bad <" + QString(longRun.left(max)) + " | text " + QString(longRun.mid(max)) << true;
}

void TestFglParser::events()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(bool, idleAfter);

    FglParser whole;
    QCOMPARE(render(whole.feed(view(input))), expected);
    QCOMPARE(whole.idle(), idleAfter);

    // The printer reads whatever the line delivers; the cut must not matter.
    FglParser byteWise;
    // Collects across calls: this feed() overload appends, so events from earlier bytes remain.
    std::vector<FglEvent> events;
    for (char c : input)
        byteWise.feed(std::string_view(&c, 1), events);
    QCOMPARE(render(events), expected);
    QCOMPARE(byteWise.idle(), idleAfter);
}

void TestFglParser::downloadOverTheKeptSizeIsMarkedTruncated()
{
    const std::size_t kept = vorel::sim::kMaxStoredDownloadBytes;
    FglParser parser;
    // One byte over the limit is the smallest length that must be truncated.
    const std::string header = "<PF><ttf" + std::to_string(kept + 1) + ">";
    // The events returned here, PF among them, are dropped, so the list below starts with the
    // font.
    parser.feed(header);
    const std::string chunk(1 << 20, 'x');
    std::vector<FglEvent> events;
    // Sends exactly the kept size only while that is a multiple of the 1 MiB chunk; otherwise the
    // last chunk would run past it and finish the frame early.
    for (std::size_t sent = 0; sent < kept; sent += chunk.size())
        parser.feed(chunk, events);
    QVERIFY(events.empty());
    // The y is the last byte of the frame, and S1 shows that the parser finds the next command
    // after discarding data.
    parser.feed("y<S1>", events);
    QCOMPARE(events.size(), std::size_t(2));
    QCOMPARE(events[0].kind, FglEvent::Kind::Font);
    QVERIFY(events[0].truncated);
    // The length stays as declared, while the data stops at the kept size.
    QCOMPARE(events[0].length, std::uint64_t(kept + 1));
    QCOMPARE(events[0].data.size(), kept);
    QCOMPARE(events[1].text, std::string("S1"));
}

void TestFglParser::randomInputNeverBreaksTheParser_data()
{
    QTest::addColumn<bool>("fromFragments");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("random bytes") << false << 1u;
    QTest::newRow("random bytes, other seed") << false << 2u;
    QTest::newRow("shuffled frame pieces") << true << 3u;
    QTest::newRow("shuffled frame pieces, other seed") << true << 4u;
}

void TestFglParser::randomInputNeverBreaksTheParser()
{
    QFETCH(bool, fromFragments);
    QFETCH(unsigned, seed);

    // Pieces can join into valid or broken frames, such as "<PF>", "<ttf", "7", ">". The NUL needs
    // the counted constructor, as a plain "\0" would give an empty string.
    static const std::vector<std::string> pieces = {
        "<",    ">",    "<PF>", "<ttf",       "<pcx>",
        "<G",   "7",    "12",   "\x1B",       std::string(1, '\0'),
        "\x0C", "<S1>", "<RE",  "-1",         "\xFF",
        "\r\n", "<p>",  "abc",  "99999999999"};
    // A fixed seed repeats the same input on each run, so a failure can be reproduced.
    std::mt19937 random(seed);
    FglParser parser;
    std::size_t eventCount = 0;
    // One parser serves all rounds, so a command or download left open carries over into the next
    // input.
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        const int parts = static_cast<int>(random() % 40);
        for (int i = 0; i < parts; ++i) {
            if (fromFragments)
                input += pieces[random() % pieces.size()];
            else
                input.push_back(static_cast<char>(random() & 0xFF));
        }
        for (const FglEvent& e : parser.feed(input)) {
            QVERIFY(e.text.size() <= vorel::sim::kMaxCommandLength);
            // The bad bytes may include both brackets, hence the 2 extra.
            if (e.kind == FglEvent::Kind::BadCommand)
                QVERIFY(e.data.size() <= vorel::sim::kMaxCommandLength + 2);
            ++eventCount;
        }
    }
    // Without any events the checks in the loop would pass without testing anything.
    QVERIFY(eventCount > 0);
    // Whatever state the noise left, a reset gives a printer that understands commands again.
    parser.reset();
    QCOMPARE(render(parser.feed("<S1>")), QString("cmd S1"));
}

void TestFglParser::escapeBytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("command as is") << QByteArray("<S1>") << "<S1>";
    QTest::newRow("line ends") << QByteArray("a\r\n\t") << R"(a\r\n\t)";
    QTest::newRow("control and high bytes") << raw("\x1B\0\xFF") << R"(\x1B\x00\xFF)";
    // The input is the four characters \x41, not the letter A; doubling the backslash keeps it
    // distinct from an escaped byte.
    QTest::newRow("backslash doubled") << QByteArray("\\x41") << "\\\\x41";
}

void TestFglParser::escapeBytes()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(vorel::sim::escapeBytes(view(input))), expected);
}

// Runs the tests without creating an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestFglParser)
#include "tst_sim_fglparser.moc"
