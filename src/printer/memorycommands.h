#pragma once

namespace vorel {

class EventLog;
class Exchange;
class PlatformServices;
class PrinterSession;

// The three buttons that delete user fonts, user logos or the whole user memory: each asks
// to confirm, sends its command, logs it and refreshes the printer's information.
class MemoryCommands {
public:
    MemoryCommands(EventLog& log, PlatformServices& services, Exchange& exchange,
                   PrinterSession& printerSession)
        : m_log(log), m_services(services), m_exchange(exchange), m_printerSession(printerSession)
    {
    }

    void deleteUserFonts(); // <DF10>
    void deleteUserLogos(); // <DF5>
    void clearMemory();     // <DF1>

private:
    // The row of one button: question title and lines, the command, the log line.
    struct Row {
        const char* title;
        const char* firstLine;
        const char* secondLine;
        const char* command;
        const char* logLine;
    };
    void run(const Row& row);

    EventLog& m_log;
    PlatformServices& m_services;
    Exchange& m_exchange;
    PrinterSession& m_printerSession;
};

} // namespace vorel
