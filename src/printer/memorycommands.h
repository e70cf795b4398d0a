#pragma once

namespace vorel {

struct Session;

// The three buttons that delete user fonts, user logos or the whole user memory: each asks
// to confirm, sends its command, logs it and refreshes the printer's information.
class MemoryCommands {
public:
    explicit MemoryCommands(Session& session) : s(session) {}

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

    Session& s;
};

} // namespace vorel
