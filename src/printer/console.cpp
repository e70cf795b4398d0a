#include "printer/console.h"

#include "app/appconstants.h"
#include "app/session.h"
#include "app/shiftstate.h"
#include "printer/consoleconstants.h"
#include "printer/consoletext.h"

#include <QTextCursor>
#include <QTextDocumentFragment>

namespace vorel {

using namespace console;

QString Console::wholeText() const
{
    // The raw text: a no-break space stays a no-break space (it goes out as the byte A0).
    return withCrLf(s.ui.txt_sendCommand->document()->toRawText());
}

QString Console::selection() const
{
    // Read like the whole text: line breaks as CR LF, every other character as typed.
    return withCrLf(s.ui.txt_sendCommand->textCursor().selection().toRawText());
}

void Console::transmit(const QString& text)
{
    const BusyPointer busy(s.services);
    try {
        const QString sent = removeComments(text);
        s.exchange.sendAndReceive(sent, 0, 0);
        if (containsDeleteCommand(sent))
            s.connection.refresh();
    } catch (const CommError& e) {
        s.connection.triage(e.number(), e.message());
    }
}

void Console::send()
{
    if (!s.port.isOpen())
        return;
    QString text = selection();
    if (text.isEmpty())
        text = wholeText();
    if (text.isEmpty()) {
        s.log.writeLog(QLatin1String(kNothingToSend), false);
        return;
    }
    transmit(text);
}

void Console::multiSend()
{
    const QString whole = wholeText();
    if (whole.isEmpty()) {
        s.log.writeLog(QLatin1String(kNothingToSend), false);
        return;
    }
    const QString prompt = QLatin1String(kAskPromptHead) + QStringLiteral("\r\n") +
                           shownCommand(whole) + QStringLiteral("\r\n") +
                           QLatin1String(kAskPromptTail);
    const QString answer =
        s.services.inputBox(prompt, QLatin1String(kAskTitle), QLatin1String(kAskDefault));
    if (answer.isEmpty())
        return;
    const std::optional<int> count = repeatCountOf(answer);
    if (!count) {
        s.log.writeLog(QLatin1String(kNotANumber), false);
        return;
    }

    if (!s.port.isOpen())
        return;
    // A selection goes alone, without the repeat command.
    QString text = selection();
    if (text.isEmpty())
        text = repeatPrefix(*count) + whole;
    s.log.writeLog(QLatin1String(kSendingCommand) + QString::number(*count) +
                       QLatin1String(kSendingTimes),
                   false);
    transmit(text);
}

void Console::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F5) {
        send();
    } else if (key == Qt::Key_A && shiftState(modifiers) == app::kCtrlBit) {
        QPlainTextEdit& editor = *s.ui.txt_sendCommand;
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
}

} // namespace vorel
