#include "printer/console.h"

#include "link/exchange.h"
#include "link/serialport.h"
#include "log/eventlog.h"
#include "platform/platformservices.h"
#include "printer/consoletext.h"
#include "printer/printersession.h"
#include "printer/printerview.h"

namespace vorel {

namespace {

// Log lines.
constexpr char kNothingToSend[] = "!! Nothing to send!";
constexpr char kNotANumber[] = "!! Value entered isn't a number!";
constexpr char kCountBelowOne[] = "!! Value entered must be at least 1!";
constexpr char kSendingCommand[] = "> Sending command ";
constexpr char kSendingTimes[] = "times...";

// The Multisending question.
constexpr char kAskPromptHead[] = "How many times you would like the current command";
constexpr char kAskPromptTail[] = "to be sent?";
constexpr char kAskTitle[] = "Sending how many times the current command?";
constexpr char kAskDefault[] = "2";

} // namespace

QString Console::wholeText() const
{
    // The raw text: a no-break space stays a no-break space (it goes out as the byte A0).
    return withCrLf(m_view.consoleText());
}

QString Console::selection() const
{
    // Read like the whole text: line breaks as CR LF, every other character as typed.
    return withCrLf(m_view.consoleSelection());
}

void Console::transmit(const QString& text, const QString& prefix, int count)
{
    const BusyPointer busy(m_services);
    m_history.add(text);
    try {
        const QString sent = removeComments(text);
        const QByteArray bytes = consoleBytes(sent);
        m_exchange.sendAndReceive(consoleBytes(prefix) + bytes, 0, 0);
        // What went out (a character that is no byte as the "?" that went) stands in the
        // log before what the printer answers to it.
        m_log.writeLog(sentLine(QString::fromLatin1(bytes), count), false);
        if (containsDeleteCommand(sent))
            m_printerSession.refresh();
    } catch (const CommError& e) {
        m_printerSession.triage(e.number(), e.message());
    }
}

void Console::send()
{
    if (!m_port.isOpen())
        return;
    QString text = selection();
    if (text.isEmpty())
        text = wholeText();
    if (text.isEmpty()) {
        m_log.writeLog(QLatin1String(kNothingToSend), false);
        return;
    }
    transmit(text);
}

void Console::multiSend()
{
    const QString whole = wholeText();
    if (whole.isEmpty()) {
        m_log.writeLog(QLatin1String(kNothingToSend), false);
        return;
    }
    const QString prompt = QLatin1String(kAskPromptHead) + QStringLiteral("\r\n") +
                           shownCommand(whole) + QStringLiteral("\r\n") +
                           QLatin1String(kAskPromptTail);
    const QString answer =
        m_services.inputBox(prompt, QLatin1String(kAskTitle), QLatin1String(kAskDefault));
    if (answer.isEmpty())
        return;
    const std::optional<int> count = repeatCountOf(answer);
    if (!count) {
        m_log.writeLog(QLatin1String(kNotANumber), false);
        return;
    }
    // The printer's repeat command carries the count less one: a count below 1 would ask it
    // for a negative number of copies.
    if (*count < 1) {
        m_log.writeLog(QLatin1String(kCountBelowOne), false);
        return;
    }

    if (!m_port.isOpen())
        return;
    // A selection goes alone, without the repeat command.
    QString text = selection();
    const bool alone = !text.isEmpty();
    if (!alone)
        text = whole;
    m_log.writeLog(QLatin1String(kSendingCommand) + QString::number(*count) +
                       QLatin1String(kSendingTimes),
                   false);
    if (alone)
        transmit(text);
    else
        transmit(text, repeatPrefix(*count), *count);
}

namespace {

bool isSelectAllKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_A && (modifiers & (Qt::ShiftModifier | Qt::ControlModifier |
                                             Qt::AltModifier)) == Qt::ControlModifier;
}

} // namespace

void Console::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F5)
        send();
    else if (isSelectAllKey(key, modifiers))
        m_view.selectAllConsole();
}

bool Console::actsOnKey(int key, Qt::KeyboardModifiers modifiers)
{
    return key == Qt::Key_F5 || isSelectAllKey(key, modifiers);
}

bool Console::browseHistory(int key, Qt::KeyboardModifiers modifiers)
{
    if ((key != Qt::Key_Up && key != Qt::Key_Down) ||
        (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) !=
            Qt::ControlModifier)
        return false;
    const std::optional<QString> text =
        key == Qt::Key_Up ? m_history.older(m_view.consoleText()) : m_history.newer();
    if (text) {
        QString shown = *text;
        m_view.setConsoleText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    return true;
}

} // namespace vorel
