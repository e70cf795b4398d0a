#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::sim {

// One thing the printer recognised in its input stream.
struct FglEvent {
    enum class Kind {
        Command,     // a well-formed "<...>"; text = what stands between the brackets
        Text,        // ticket text outside commands; data = the bytes (escape bytes left out)
        FormFeed,    // the form-feed byte, which prints like <p>
        Font,        // a complete font download; data = the file, length = its declared size
        Logo,        // a complete logo download; data = the file, length = its declared size
        BadCommand,  // an opened '<' that never became a command; data = the raw bytes dropped
        BadDownload, // a download header whose length is missing or unreadable; text = command
    };

    Kind kind = Kind::Command;
    std::string text;
    std::string data;
    std::uint64_t length = 0; // declared file size of Font and Logo, in bytes
    bool truncated = false;   // Font/Logo: more bytes were declared than the parser keeps

    bool operator==(const FglEvent&) const = default;
};

// Incremental parser of the byte stream a printer receives: FGL commands in angle brackets,
// ticket text, and the download frames "<PF><ttfL>" + L bytes (font) and
// ESC "<PF>" ESC "<pcx><GL>" + L bytes + ESC (logo). Bytes may arrive split anywhere; any
// input is accepted, and memory use is bounded by the limits in simconstants.h.
class FglParser {
public:
    // Parses the next bytes and appends what they complete to `out`. Text is reported once per
    // call, as one event, before the event that follows it.
    void feed(std::string_view bytes, std::vector<FglEvent>& out);
    std::vector<FglEvent> feed(std::string_view bytes);

    // Forgets any half-read command or download, as after a line fault.
    void reset();

    // True when no command or download is half read.
    bool idle() const { return m_state == State::Text; }

private:
    enum class State { Text, Command, Data };
    enum class Pending { None, AfterPf, AfterPcx };

    void finishCommand(std::vector<FglEvent>& out);
    void abandonCommand(std::vector<FglEvent>& out);
    void flushText(std::vector<FglEvent>& out);
    void startDownload(FglEvent::Kind kind, std::string_view command, std::string_view digits,
                       std::vector<FglEvent>& out);
    void finishDownload(std::vector<FglEvent>& out);

    State m_state = State::Text;
    Pending m_pending = Pending::None;
    std::string m_command; // bytes after '<' of the command being read
    std::string m_text;    // ticket text not yet reported
    FglEvent::Kind m_downloadKind = FglEvent::Kind::Font;
    std::uint64_t m_downloadRemaining = 0; // bytes still to come, in bytes
    std::uint64_t m_downloadLength = 0;    // declared size, in bytes
    std::string m_download;
};

// Writes bytes readably: printable ASCII as is, CR as \r, LF as \n, TAB as \t, a backslash as
// \\, every other byte as \xHH.
std::string escapeBytes(std::string_view bytes);

} // namespace vorel::sim
