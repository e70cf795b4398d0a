#include "printer/consolefiles.h"
#include "printer/consolehistory.h"
#include "printer/consoletext.h"
#include "support/windowfixture.h"

#include <QTemporaryDir>

#include <memory>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString kTitle = QStringLiteral("Sending how many times the current command?");

QString askedFor(const QString& shown)
{
    return kTitle + "|How many times you would like the current command\r\n" + shown +
           "\r\nto be sent?|2";
}

} // namespace

// The console's text rules, and what its actions put on the wire of a simulated printer.
class ConsoleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f; // one connected window for the cases on the wire

    QPlainTextEdit& editor() { return *f->win().editor(); }

    // The editor holds `text`; `from` to `to` is selected (nothing when from < 0).
    void setEditor(const QString& text, int from = -1, int to = -1)
    {
        editor().setPlainText(text);
        QTextCursor cursor = editor().textCursor();
        cursor.setPosition(from < 0 ? 0 : from);
        if (from >= 0)
            cursor.setPosition(to, QTextCursor::KeepAnchor);
        editor().setTextCursor(cursor);
    }

    static void setSelection(QPlainTextEdit& ed, const QString& text, int from, int to)
    {
        ed.setPlainText(text);
        QTextCursor cursor = ed.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        ed.setTextCursor(cursor);
    }

    // Waits until the printer holds `bytes` and checks that it received exactly that.
    void expectWire(const QByteArray& bytes)
    {
        if (!bytes.isEmpty())
            QVERIFY(f->printer().waitForReceived(std::size_t(bytes.size()), 3000));
        QTest::qWait(100); // nothing more is on its way
        QCOMPARE(f->printer().received(), bytes);
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<WindowFixture>(1);
        f->startUp();
        QVERIFY(f->connectTo(1));
    }
    void cleanupTestCase() { f.reset(); }
    void init()
    {
        f->printer().clearReceived();
        f->platform.inputAnswers.clear();
        f->platform.inputsAsked.clear();
    }

    void removesComments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no comment") << "<F2>A\r\n<p>"
                                    << "<F2>A\r\n<p>";
        QTest::newRow("comment line") << "# set-up\r\n<S1>"
                                      << "\r\n<S1>";
        QTest::newRow("comment at the end") << "<RC10,10>#note"
                                            << "<RC10,10>";
        QTest::newRow("comment mid line") << "<F3>Ticket #5\r\n<p>"
                                          << "<F3>Ticket \r\n<p>";
        QTest::newRow("# before CR") << "<F1>#\r\nA"
                                     << "<F1>\r\nA";
        QTest::newRow("two comments") << "#a\r\n#b\r\nC"
                                      << "\r\n\r\nC";
        QTest::newRow("## in a comment") << "A#x#y\r\nB"
                                         << "A\r\nB";
        QTest::newRow("only #") << "#"
                                << "";
        QTest::newRow("bare LF is no end") << "A#x\nB\r\nC"
                                           << "A\r\nC";
    }
    void removesComments()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(removeComments(text), expected);
    }

    void takesLineBreaksAsCrLf_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line feed") << "A\nB\n"
                                   << "A\r\nB\r\n";
        QTest::newRow("CR LF kept") << "A\r\nB"
                                    << "A\r\nB";
        QTest::newRow("lone CR") << "A\rB"
                                 << "A\r\nB";
        QTest::newRow("selection separators")
            << QString("A") + QChar::ParagraphSeparator + "B" + QChar::LineSeparator + "C"
            << "A\r\nB\r\nC";
        QTest::newRow("blank lines") << "\n\nA"
                                     << "\r\n\r\nA";
    }
    void takesLineBreaksAsCrLf()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(withCrLf(text), expected);
    }

    void readsRepeatCount_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count"); // -99999 for not a number
        const int nan = -99999;
        QTest::newRow("70000") << "70000" << 65535;
        QTest::newRow("65536") << "65536" << 65535;
        QTest::newRow("65535.4") << "65535.4" << 65535;
        QTest::newRow("2.5 to even") << "2.5" << 2;
        QTest::newRow("3.5 to even") << "3.5" << 4;
        QTest::newRow("-2.5 to even") << "-2.5" << -2;
        QTest::newRow("0.5") << "0.5" << 0;
        QTest::newRow("2.51") << "2.51" << 3;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("blanks and sign") << "  +7 \t" << 7;
        QTest::newRow("exponent") << "1.5e1" << 15;
        QTest::newRow("negative exponent") << "25E-1" << 2;
        QTest::newRow("leading point") << ".6" << 1;
        QTest::newRow("trailing point") << "4." << 4;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("smallest int") << "-2147483648" << int(-2147483648LL);
        QTest::newRow("below smallest int") << "-2147483649" << nan;
        QTest::newRow("far below") << "-1e999" << nan;
        QTest::newRow("far above") << "1e999" << 65535;
        QTest::newRow("tiny") << "1e-999" << 0;
        QTest::newRow("abc") << "abc" << nan;
        QTest::newRow("comma decimal") << "2,5" << nan;
        QTest::newRow("group separator") << "1,000" << nan;
        QTest::newRow("two numbers") << "1 2" << nan;
        QTest::newRow("sign alone") << "-" << nan;
        QTest::newRow("point alone") << "." << nan;
        QTest::newRow("bare exponent") << "e5" << nan;
        QTest::newRow("hex") << "0x10" << nan;
        QTest::newRow("inf") << "inf" << nan;
        QTest::newRow("nan") << "nan" << nan;
        QTest::newRow("blanks only") << "   " << nan;
        QTest::newRow("arabic digits") << QString::fromUtf8("\u0663") << nan;
    }
    void readsRepeatCount()
    {
        QFETCH(QString, answer);
        QFETCH(int, count);
        const std::optional<int> read = repeatCountOf(answer);
        if (count == -99999) {
            QVERIFY2(!read, qPrintable(QString::number(read.value_or(0))));
        } else {
            QVERIFY(read);
            QCOMPARE(*read, count);
        }
    }

    void readsRepeatCountInAnyLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const std::optional<int> half = repeatCountOf(QStringLiteral("2.5"));
        const std::optional<int> comma = repeatCountOf(QStringLiteral("2,5"));
        QLocale::setDefault(before);
        QCOMPARE(half, std::optional<int>(2));
        QVERIFY(!comma);
    }

    void formsRepeatPrefix()
    {
        QCOMPARE(repeatPrefix(5), QStringLiteral("<RE4>\r\n"));
        QCOMPARE(repeatPrefix(0), QStringLiteral("<RE-1>\r\n"));
        QCOMPARE(repeatPrefix(int(-2147483648LL)), QStringLiteral("<RE-2147483649>\r\n"));
    }

    // What Send puts on the wire, and whether a Refresh followed.
    void sendsWithoutComments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("comment line")
            << "# set-up\n<F2>" << -1 << -1 << QByteArray("\r\n<F2>") << false;
        QTest::newRow("comment at the end")
            << "<F3>\n<RC10,10>#note" << -1 << -1 << QByteArray("<F3>\r\n<RC10,10>") << false;
        QTest::newRow("comment mid line") << "<F3>Ticket #5\n<RC1,1>" << -1 << -1
                                          << QByteArray("<F3>Ticket \r\n<RC1,1>") << false;
        QTest::newRow("# before line break")
            << "<RC1,1>#\n<F2>" << -1 << -1 << QByteArray("<RC1,1>\r\n<F2>") << false;
        QTest::newRow("pasted CR LF")
            << "<F1>A\r\n<F2>B" << -1 << -1 << QByteArray("<F1>A\r\n<F2>B") << false;
        // "<F1>A\n" is 6 characters: the selection is the second line and the third's start.
        QTest::newRow("selection")
            << "<F1>A\n<F2>B #x\n<F3>C" << 6 << 19 << QByteArray("<F2>B \r\n<F3>") << false;
        // Every character goes out as the byte of its code: a no-break space as A0, in the
        // whole text as in a selection; above FF there is no byte, and "?" goes instead.
        QTest::newRow("selection with no-break space")
            << QString::fromUtf8("A\u00a0B\n<F2>") << 0 << 4
            << QByteArray("A\xa0"
                          "B\r\n")
            << false;
        QTest::newRow("no-break space and Latin-1 letters")
            << QString::fromUtf8("<F2>\u00a0\u00e9\u00ff\n\u00a0") << -1 << -1
            << QByteArray("<F2>\xa0\xe9\xff\r\n\xa0") << false;
        QTest::newRow("beyond Latin-1")
            << QString::fromUtf8("\u0100\u20ac\u00a0") << -1 << -1 << QByteArray("??\xa0") << false;
        // An emoji is one character in two UTF-16 units: one "?"; so is a lone half of one.
        QTest::newRow("beyond U+FFFF")
            << QString::fromUtf8("<F2>\U0001F600A\U0001F9FE\u00e9\n") + QChar(0xd83d) + "B" << -1
            << -1 << QByteArray("<F2>?A?\xe9\r\n?B") << false;
        QTest::newRow("delete in lower case") << "<df5>\n"
                                              << -1 << -1 << QByteArray("<df5>\r\n") << true;
        QTest::newRow("delete in a comment")
            << "<F2>#<DF5>\n<F3>" << -1 << -1 << QByteArray("<F2>\r\n<F3>") << false;
    }
    void sendsWithoutComments()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QByteArray, wire);
        QFETCH(bool, refresh);
        setEditor(text, from, to);
        const int before = f->messageCount();
        f->win().press(Control::Send);
        const bool refreshed =
            f->messagesFrom(before).contains(QStringLiteral("> Gathering BOCA settings..."));
        QCOMPARE(refreshed, refresh);
        if (refresh) {
            QVERIFY(f->printer().waitForReceivedContains("<S7>", 3000));
            QVERIFY(f->printer().received().startsWith(wire));
            QCOMPARE(f->win().caption(Control::ConnectionStatus), QStringLiteral("Connected"));
        } else {
            expectWire(wire);
            // One line tells what went out (its text as sentLine makes it, tested below).
            QCOMPARE(f->messagesFrom(before), QStringList{sentLine(QString::fromLatin1(wire))});
        }
    }

    void sendsWithF5AndSelectsWithCtrlA()
    {
        setEditor(QStringLiteral("<F1>A\n<F2>B"), 0, 2);
        QTest::keyClick(&editor(), Qt::Key_F5, Qt::ShiftModifier | Qt::AltModifier);
        expectWire("<F");

        setEditor(QStringLiteral("<F1>A\n<F2>B"));
        f->s().console.keyDown(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!editor().textCursor().hasSelection());
        f->s().console.keyDown(Qt::Key_A, Qt::NoModifier);
        QVERIFY(!editor().textCursor().hasSelection());
        f->s().console.keyDown(Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(editor().textCursor().selectionStart(), 0);
        QCOMPARE(editor().textCursor().selectionEnd(), int(editor().toPlainText().size()));

        // The editor still gets its keys after the handler.
        setEditor(QStringLiteral("ab"));
        QTest::keyClick(&editor(), Qt::Key_X);
        QCOMPARE(editor().toPlainText(), QStringLiteral("xab"));
    }

    void sendReportsNothingToSend()
    {
        setEditor(QString());
        const int before = f->messageCount();
        f->win().press(Control::Send);
        QCOMPARE(f->messagesFrom(before), QStringList{"!! Nothing to send!"});
        expectWire({});
    }

    void multiSendsWithRepeatPrefix_data()
    {
        QTest::addColumn<QStringList>("answers"); // none = Cancel
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QByteArray>("wire");
        const QByteArray text("<F2>X");
        // What went out is told after it went: the text without its comment, and the count.
        QTest::newRow("70000") << QStringList{"70000"}
                               << QStringList{"> Sending command 65535times...",
                                              "> Sent <F2>X 65535 times"}
                               << "<RE65534>\r\n" + text;
        QTest::newRow("65536") << QStringList{"65536"}
                               << QStringList{"> Sending command 65535times...",
                                              "> Sent <F2>X 65535 times"}
                               << "<RE65534>\r\n" + text;
        QTest::newRow("2.5") << QStringList{"2.5"}
                             << QStringList{"> Sending command 2times...", "> Sent <F2>X 2 times"}
                             << "<RE1>\r\n" + text;
        QTest::newRow("3.5") << QStringList{"3.5"}
                             << QStringList{"> Sending command 4times...", "> Sent <F2>X 4 times"}
                             << "<RE3>\r\n" + text;
        QTest::newRow("1") << QStringList{"1"}
                           << QStringList{"> Sending command 1times...", "> Sent <F2>X 1 times"}
                           << "<RE0>\r\n" + text;
        // The repeat command carries the count less one: below 1 nothing is sent.
        QTest::newRow("0") << QStringList{"0"}
                           << QStringList{"!! Value entered must be at least 1!"} << QByteArray();
        QTest::newRow("0.5 rounds to 0")
            << QStringList{"0.5"} << QStringList{"!! Value entered must be at least 1!"}
            << QByteArray();
        QTest::newRow("-3") << QStringList{"-3"}
                            << QStringList{"!! Value entered must be at least 1!"} << QByteArray();
        QTest::newRow("abc") << QStringList{"abc"}
                             << QStringList{"!! Value entered isn't a number!"} << QByteArray();
        QTest::newRow("empty") << QStringList{""} << QStringList() << QByteArray();
        QTest::newRow("cancel") << QStringList() << QStringList() << QByteArray();
    }
    void multiSendsWithRepeatPrefix()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, log);
        QFETCH(QByteArray, wire);
        setEditor(QStringLiteral("<F2>X#x"));
        f->platform.inputAnswers = answers;
        const int before = f->messageCount();
        f->win().press(Control::SendRepeated);
        QCOMPARE(f->platform.inputsAsked, QStringList{askedFor("<F2>X#x")});
        QCOMPARE(f->messagesFrom(before), log);
        expectWire(wire);
    }

    void multiSendsSelectionAlone()
    {
        setEditor(QStringLiteral("<F1>A\n<F2>B\n<DF5>"), 6, 12);
        f->platform.inputAnswers = QStringList{"5"};
        const int before = f->messageCount();
        f->win().press(Control::SendRepeated);
        // The selection went once, without the repeat command: no count is told with it.
        QCOMPARE(f->messagesFrom(before),
                 (QStringList{"> Sending command 5times...", "> Sent <F2>B"}));
        expectWire("<F2>B\r\n");
    }

    void showsCommandInQuestion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("20 characters") << "<RC10,10><F3>ABCDEFG"
                                       << "<RC10,10><F3>ABCDEFG";
        QTest::newRow("21 characters") << "<RC10,10><F3>ABCDEFGH"
                                       << "<RC10,10><F3>ABCD...";
        QTest::newRow("25 characters") << "<RC10,10><F3>ABCDEFGHIJKL"
                                       << "<RC10,10><F3>ABCD...";
        QTest::newRow("line breaks removed") << "<F1>\n<F2>\n\n"
                                             << "<F1><F2>";
        QTest::newRow("long over lines") << "<RC10,10>\n<F3>ABCDEFGHIJ"
                                         << "<RC10,10><F3>ABCD...";
    }
    void showsCommandInQuestion()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        setEditor(text);
        f->win().press(Control::SendRepeated); // cancelled
        QCOMPARE(f->platform.inputsAsked, QStringList{askedFor(shown)});
    }

    void multiSendWithEmptyEditorDoesNotAsk()
    {
        setEditor(QString());
        f->platform.inputAnswers = QStringList{"3"};
        const int before = f->messageCount();
        f->win().press(Control::SendRepeated);
        QCOMPARE(f->messagesFrom(before), QStringList{"!! Nothing to send!"});
        QCOMPARE(f->platform.inputsAsked, QStringList());
        expectWire({});
    }

    // Not connected: Send is silent, Multisending asks and then stops without a word.
    void closedPortSendsNothing()
    {
        WindowFixture g(1);
        g.startUp();
        g.win().type(Control::Command, QStringLiteral("<F2>X"));
        g.platform.inputAnswers = QStringList{"3"};
        const int before = g.messageCount();
        g.s().console.send();
        g.s().console.multiSend();
        QCOMPARE(g.platform.inputsAsked, QStringList{askedFor("<F2>X")});
        QCOMPARE(g.messagesFrom(before), QStringList());
        QTest::qWait(100);
        QCOMPARE(g.printer().received(), QByteArray());
    }

    // The "> Sent" line: the text on one line, cut past 60 characters, the count of a
    // repeated send.
    void formsSentLine_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        const QString sixty = QString(56, u'x') + "<p>\r\n";
        QTest::newRow("a query") << "<S7>" << 0 << "> Sent <S7>";
        QTest::newRow("line breaks removed") << "<F2>A\r\n<p>\r\n" << 0 << "> Sent <F2>A<p>";
        QTest::newRow("a lone CR stays") << "A\rB" << 0 << "> Sent A\rB";
        QTest::newRow("60 characters whole")
            << QString(57, u'x') + "<p>" << 0 << "> Sent " + QString(57, u'x') + "<p>";
        QTest::newRow("61 characters cut") << QString(58, u'x') + "<p>" << 0
                                           << "> Sent " + QString(58, u'x') + "<" + QChar(0x2026);
        QTest::newRow("60 once its CR LF are gone")
            << sixty + "x" << 0 << "> Sent " + QString(56, u'x') + "<p>x";
        QTest::newRow("not in the middle of an emoji")
            << QString(58, u'x') + QString::fromUtf8("\U0001F600") + "yz" << 0
            << "> Sent " + QString(58, u'x') + QChar(0x2026);
        QTest::newRow("repeated") << "<S7>" << 5 << "> Sent <S7> 5 times";
    }
    void formsSentLine()
    {
        QFETCH(QString, sent);
        QFETCH(int, count);
        QFETCH(QString, line);
        QCOMPARE(sentLine(sent, count), line);
    }

    // The question stands before its answer in the log.
    void sentLineComesBeforeTheAnswer()
    {
        setEditor(QStringLiteral("<S7>"));
        const int before = f->messageCount();
        f->win().press(Control::Send);
        const QString answer =
            QStringLiteral("%1").arg(f->printer().freeMemory(), 8, 16, QLatin1Char('0')).toUpper();
        QVERIFY(
            WindowFixture::waitFor([&] { return f->messagesFrom(before).contains(answer); }, 3000));
        const QStringList lines = f->messagesFrom(before);
        QCOMPARE(lines.indexOf(QStringLiteral("> Sent <S7>")), 0);
    }

    // Ctrl+Up and Ctrl+Down in the editor: the texts sent in the run, one by one, then back
    // to what was being typed.
    void bringsBackSentTexts()
    {
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        QPlainTextEdit& ed = *g.win().editor();
        // Texts the printer does not answer: an answer being collected would hold off the next
        // Send for a moment.
        const auto send = [&](const QString& text) {
            ed.setPlainText(text);
            const int before = g.messageCount();
            g.win().press(Control::Send);
            QVERIFY(g.messagesFrom(before).contains(QStringLiteral("> Sent ") +
                                                    QString(text).remove(u'\n')));
        };
        // Nothing sent yet: the keys change nothing.
        ed.setPlainText(QStringLiteral("typed"));
        QTest::keyClick(&ed, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(ed.toPlainText(), QStringLiteral("typed"));
        send(QStringLiteral("<F1>X"));
        send(QStringLiteral("<F2>A\n<p>"));
        send(QStringLiteral("<F2>A\n<p>")); // the same again is kept once
        send(QStringLiteral("<F3>Y"));
        ed.setPlainText(QStringLiteral("draft"));
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            const char* text;
        };
        const Step steps[] = {
            {Qt::Key_Up, Qt::ControlModifier, "<F3>Y"},
            {Qt::Key_Up, Qt::ControlModifier, "<F2>A\n<p>"},
            {Qt::Key_Up, Qt::ControlModifier, "<F1>X"},
            {Qt::Key_Up, Qt::ControlModifier, "<F1>X"}, // the oldest stays
            {Qt::Key_Down, Qt::ControlModifier, "<F2>A\n<p>"},
            {Qt::Key_Down, Qt::ControlModifier, "<F3>Y"},
            {Qt::Key_Down, Qt::ControlModifier, "draft"}, // past the newest: what was typed
            {Qt::Key_Down, Qt::ControlModifier, "draft"},
            // With Shift or Alt the keys are the editor's own.
            {Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier, "draft"},
            {Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier, "draft"},
        };
        for (const Step& step : steps) {
            QTest::keyClick(&ed, step.key, step.modifiers);
            QCOMPARE(ed.toPlainText(), QString::fromLatin1(step.text));
        }
        // A text brought back is the editor's to change, and one step of its undo.
        QTest::keyClick(&ed, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(ed.textCursor().position(), int(ed.toPlainText().size()));
        ed.undo();
        QCOMPARE(ed.toPlainText(), QStringLiteral("draft"));
        // A selection sent is kept as it went; the next Ctrl+Up starts from the newest.
        setSelection(ed, QStringLiteral("<F4>\n<F5>"), 0, 4);
        g.win().press(Control::Send);
        QTest::keyClick(&ed, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(ed.toPlainText(), QStringLiteral("<F4>"));
        QTest::keyClick(&ed, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(ed.toPlainText(), QStringLiteral("<F4>\n<F5>"));
    }

    // The history keeps the newest texts, as many as it holds.
    void historyKeepsTheNewest()
    {
        ConsoleHistory history;
        for (qsizetype i = 0; i < ConsoleHistory::kMaxTexts + 5; ++i)
            history.add(QString::number(i));
        QCOMPARE(history.size(), ConsoleHistory::kMaxTexts);
        QString oldest;
        while (const std::optional<QString> text = history.older(QStringLiteral("now")))
            oldest = *text;
        QCOMPARE(oldest, QStringLiteral("5"));
        history.add(QString());
        QCOMPARE(history.size(), ConsoleHistory::kMaxTexts);
    }

    // Open… reads a file byte for byte into the editor; Send puts those bytes on the wire.
    void opensAFileAsBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ticket.fgl"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<F2>\xa0\xe9\xff\r\nB\rC\nD");
        file.close();
        setEditor(QStringLiteral("old"));
        f->platform.openFileAnswers = QStringList{path};
        const int before = f->messageCount();
        f->win().press(Control::OpenCommands);
        QCOMPARE(f->messagesFrom(before), QStringList{"> Opened " + path + " (14 bytes)"});
        // Each line break of the file is one of the editor's (its raw text has paragraphs).
        QCOMPARE(editor().document()->toRawText(), QString::fromLatin1("<F2>\xa0\xe9\xff\nB\nC\nD")
                                                       .replace(u'\n', QChar::ParagraphSeparator));
        f->win().press(Control::Send);
        expectWire("<F2>\xa0\xe9\xff\r\nB\r\nC\r\nD");
        // The editor's undo brings back what it held.
        editor().undo();
        QCOMPARE(editor().toPlainText(), QStringLiteral("old"));
    }

    // What Open… refuses leaves the editor as it was, with a line that says why.
    void refusesFilesItCannotOpen()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.fgl"));
        const QString large = dir.filePath(QStringLiteral("large.fgl"));
        QFile file(large);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(ConsoleFiles::kMaxFileBytes + 1, 'x'));
        file.close();
        setEditor(QStringLiteral("kept"));
        // A device is not opened at all (opening a serial line would move its lines).
        const QStringList answers{missing, large, dir.path(), QStringLiteral("/dev/null"),
                                  QString()};
        f->platform.openFileAnswers = answers;
        for (int i = 0; i < answers.size(); ++i) {
            const int before = f->messageCount();
            f->win().press(Control::OpenCommands);
            const QStringList lines = f->messagesFrom(before);
            if (answers.at(i).isEmpty()) // cancelled
                QCOMPARE(lines, QStringList());
            else
                QVERIFY2(lines.size() == 1 && lines.first().startsWith(QLatin1String("!! ")),
                         qPrintable(lines.join('|')));
            QCOMPARE(editor().toPlainText(), QStringLiteral("kept"));
        }
    }

    // Save as… writes the editor's text as the console sends it: CR LF, one byte a character.
    void savesTheEditorAsBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.fgl"));
        setEditor(QString::fromUtf8("<F2>\u00a0\u00e9 #note\n\u20acX"));
        f->platform.saveFileAnswers = QStringList{path};
        f->platform.saveFilesAsked.clear();
        const int before = f->messageCount();
        f->win().press(Control::SaveCommands);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("<F2>\xa0\xe9 #note\r\n?X"));
        QCOMPARE(f->messagesFrom(before),
                 (QStringList{"> Saved " + path + " (16 bytes)",
                              "!! 1 character(s) beyond U+00FF saved as \"?\""}));
        // Saved again, the dialog offers that file; a folder that is not there fails.
        f->platform.saveFileAnswers =
            QStringList{dir.filePath(QStringLiteral("no/such/folder.fgl"))};
        const int again = f->messageCount();
        f->win().press(Control::SaveCommands);
        QVERIFY(f->platform.saveFilesAsked.last().contains('|' + path + '|'));
        const QStringList lines = f->messagesFrom(again);
        QVERIFY2(lines.size() == 1 && lines.first().startsWith(QLatin1String("!! Could not save ")),
                 qPrintable(lines.join('|')));
        // Cancelled: nothing written, nothing said.
        const int cancelled = f->messageCount();
        f->win().press(Control::SaveCommands);
        QCOMPARE(f->messagesFrom(cancelled), QStringList());
    }

    // What the printer answers to a typed query is logged, whether it comes while the text
    // still goes out (a long text after the query, a printer that reads slowly) or after it.
    void answerToATypedQueryIsLogged_data()
    {
        QTest::addColumn<QString>("after"); // the text typed after the query
        QTest::addColumn<int>("readRate");  // the printer's, bytes a second (0: at once)
        QTest::newRow("the query alone") << QString() << 0;
        QTest::newRow("three pieces after it") << QString(3 * 2048, QLatin1Char('x')) << 0;
        QTest::newRow("a slow printer") << QString(600, QLatin1Char('x')) << 2000;
        // Longer than the system takes at once: the answer comes while the text goes out.
        QTest::newRow("a long text to a slow printer")
            << QString(90 * 1024, QLatin1Char('x')) << 40 * 1024;
    }
    void answerToATypedQueryIsLogged()
    {
        QFETCH(QString, after);
        QFETCH(int, readRate);
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        g.printer().setReadRate(readRate);
        g.win().type(Control::Command, QStringLiteral("<S7>") + after);
        const int before = g.messageCount();
        g.win().press(Control::Send);
        const QString answer =
            QStringLiteral("%1").arg(g.printer().freeMemory(), 8, 16, QLatin1Char('0')).toUpper();
        QVERIFY2(
            WindowFixture::waitFor([&] { return g.messagesFrom(before).contains(answer); }, 3000),
            qPrintable(g.messagesFrom(before).join('|')));
        QVERIFY(g.s().port.isOpen());
    }

    // The device vanishes: the error goes to the triage, the link ends, no Refresh follows.
    void lostPortGoesToTriage()
    {
        WindowFixture g(1);
        g.startUp();
        QVERIFY(g.connectTo(1));
        g.printer().hangUp();
        g.win().type(Control::Command, QStringLiteral("<DF5>"));
        const int before = g.messageCount();
        g.s().console.send();
        const QStringList lines = g.messagesFrom(before);
        QVERIFY2(lines.contains(QStringLiteral("!! Error reading from COM1")),
                 qPrintable(lines.join('|')));
        QVERIFY(!lines.contains(QStringLiteral("> Gathering BOCA settings...")));
        // What did not go out is not told as sent.
        QVERIFY(!lines.contains(QStringLiteral("> Sent <DF5>")));
        QVERIFY(!g.s().port.isOpen());
        // The link may come back with its device.
        QCOMPARE(g.win().caption(Control::ConnectionStatus),
                 QString::fromUtf8("Waiting for COM1…"));
    }
};

QTEST_MAIN(ConsoleTest)
#include "tst_console.moc"
