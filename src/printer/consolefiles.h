#pragma once

#include <QString>

namespace vorel {

class EventLog;
class PlatformServices;
class PrinterView;

// Open… and Save as… of the Communication tab: the operator's own files of FGL text (test
// tickets, set-up commands), read into the console's editor and written from it byte for
// byte, one byte a character as the console sends them. Nothing is written unless asked.
class ConsoleFiles {
public:
    ConsoleFiles(EventLog& log, PlatformServices& services, PrinterView& view)
        : m_log(log), m_services(services), m_view(view)
    {
    }

    // Asks for a file; its text replaces the editor's (an undo brings the old one back).
    void open();
    // Asks for a file name and writes the editor's whole text there, line breaks as CR LF.
    void saveAs();

    // A file larger than this is not opened: it is no text typed for a printer.
    static constexpr qint64 kMaxFileBytes = qint64(1024) * 1024;

private:
    EventLog& m_log;
    PlatformServices& m_services;
    PrinterView& m_view;
    // The file last opened or saved in this run: the dialogs start there.
    QString m_lastPath;
};

} // namespace vorel
