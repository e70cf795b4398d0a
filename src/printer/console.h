#pragma once

#include "printer/consolehistory.h"

#include <QString>
#include <Qt>

namespace vorel {

class EventLog;
class Exchange;
class PlatformServices;
class PrinterSession;
class PrinterView;
class SerialPort;

// The command console of the Communication tab: FGL text with # comments, sent once or
// repeated with the printer's repeat command.
class Console {
public:
    Console(SerialPort& port, EventLog& log, PlatformServices& services, PrinterView& view,
            Exchange& exchange, PrinterSession& printerSession)
        : m_port(port), m_log(log), m_services(services), m_view(view), m_exchange(exchange),
          m_printerSession(printerSession)
    {
    }

    void send();      // the Send button (also F5 in the editor)
    void multiSend(); // the Multisending button
    // A key went down in the editor (the key still reaches the editor afterwards).
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    // The keys keyDown acts on (F5 sends, Ctrl+A selects all); the others are the editor's.
    static bool actsOnKey(int key, Qt::KeyboardModifiers modifiers);
    // Ctrl+Up and Ctrl+Down in the editor bring back the texts sent earlier in the run;
    // true when the key was one of them (the editor does not get it then).
    bool browseHistory(int key, Qt::KeyboardModifiers modifiers);

private:
    // The editor's whole text and its selection, with CR LF at every line break.
    QString wholeText() const;
    QString selection() const;
    // Removes the comments, sends the text without waiting for an answer and runs Refresh
    // when it deletes printer memory; port errors go to the triage.
    // `prefix` (the repeat command) goes first; the log line tells the text and the count.
    void transmit(const QString& text, const QString& prefix = {}, int count = 0);

    SerialPort& m_port;
    EventLog& m_log;
    PlatformServices& m_services;
    PrinterView& m_view;
    Exchange& m_exchange;
    PrinterSession& m_printerSession;
    ConsoleHistory m_history;
};

} // namespace vorel
