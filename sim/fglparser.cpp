/*
 * Turns a printer's input stream into events, byte by byte, or by the block inside a download.
 * feed() runs a three-state machine kept in the members, so a command or file may begin in one
 * call and end in another. Text collects bytes and waits for '<', Command gathers up to '>', and
 * Data counts off the declared length. finishCommand() decides whether a closed command opens a
 * download, with m_pending remembering the prefix commands before it. Text is reported ahead of
 * the event that follows it, so events keep the order of the stream.
 */
#include "sim/fglparser.h"

#include "sim/simconstants.h"

#include <algorithm>
#include <cctype>

namespace vorel::sim {

namespace {

bool isCommandByte(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E && c != '<' && c != '>';
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // tolower is defined only for unsigned char values and EOF, hence the casts: a char may be
        // negative.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Reads a download length: 1 to kMaxLengthDigits decimal digits and nothing else.
bool parseLength(std::string_view digits, std::uint64_t& value)
{
    // Ten digits reach at most 9999999999, which fits 64 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > kMaxLengthDigits)
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // 4294967295 passes and 4294967296 does not, though both have ten digits.
    return value <= UINT32_MAX;
}

} // namespace

std::vector<FglEvent> FglParser::feed(std::string_view bytes)
{
    std::vector<FglEvent> out;
    feed(bytes, out);
    return out;
}

void FglParser::feed(std::string_view bytes, std::vector<FglEvent>& out)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        switch (m_state) {
        case State::Data: {
            const auto take = static_cast<std::size_t>(
                std::min<std::uint64_t>(m_downloadRemaining, bytes.size() - i));
            // Bytes past the storage limit are still counted off but not kept, so the parser finds
            // the end of an oversized file and reads the commands after it correctly.
            const std::size_t room = kMaxStoredDownloadBytes - m_download.size();
            m_download.append(bytes.substr(i, std::min(take, room)));
            m_downloadRemaining -= take;
            i += take;
            if (m_downloadRemaining == 0)
                finishDownload(out);
            break;
        }
        case State::Command: {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == '>') {
                ++i;
                finishCommand(out);
            } else if (c == '<') {
                // A new command starts before the old one closed: the old one is dropped.
                abandonCommand(out);
                // abandonCommand() has gone back to Text, so the state is set again: "<1A<p>"
                // gives the BadCommand "<1A" and then the command "p".
                m_state = State::Command;
                ++i;
            } else if (!isCommandByte(c) || m_command.size() >= kMaxCommandLength) {
                // Control bytes never stand inside a command; the byte is read again as text.
                abandonCommand(out);
            } else {
                m_command.push_back(static_cast<char>(c));
                ++i;
            }
            break;
        }
        case State::Text: {
            const char c = bytes[i++];
            if (c == '<') {
                m_state = State::Command;
                m_command.clear();
            } else if (c == kFormFeed) {
                flushText(out);
                out.push_back({FglEvent::Kind::FormFeed, {}, {}, 0, false});
            } else if (c != kEscape) {
                m_text.push_back(c);
            }
            break;
        }
        }
    }
    // Text does not wait for the next call, but a half-read command or file does: "ab<S" gives the
    // text "ab" now, and "1>" later completes "S1".
    flushText(out);
}

void FglParser::reset()
{
    m_state = State::Text;
    m_pending = Pending::None;
    m_command.clear();
    m_text.clear();
    m_download.clear();
    m_downloadRemaining = 0;
    m_downloadLength = 0;
}

void FglParser::flushText(std::vector<FglEvent>& out)
{
    if (m_text.empty())
        return;
    out.push_back({FglEvent::Kind::Text, {}, std::move(m_text), 0, false});
    // A moved-from string has an unspecified value; clearing makes it empty for sure.
    m_text.clear();
}

void FglParser::abandonCommand(std::vector<FglEvent>& out)
{
    flushText(out);
    out.push_back({FglEvent::Kind::BadCommand, {}, "<" + m_command, 0, false});
    m_command.clear();
    m_state = State::Text;
}

void FglParser::finishCommand(std::vector<FglEvent>& out)
{
    m_state = State::Text;
    std::string command = std::move(m_command);
    m_command.clear();
    if (command.empty()) {
        flushText(out);
        out.push_back({FglEvent::Kind::BadCommand, {}, "<>", 0, false});
        return;
    }
    flushText(out);

    // The prefix holds for the next non-empty command alone, whatever that is; text and escape
    // bytes in between leave it standing. "<PF><p><ttf12>" therefore starts no download.
    const Pending pending = m_pending;
    m_pending = Pending::None;
    if (pending == Pending::AfterPf && startsWithNoCase(command, "ttf")) {
        startDownload(FglEvent::Kind::Font, command, std::string_view(command).substr(3), out);
        return;
    }
    if (pending == Pending::AfterPf && command.size() == 3 && startsWithNoCase(command, "pcx")) {
        m_pending = Pending::AfterPcx;
        out.push_back({FglEvent::Kind::Command, command, {}, 0, false});
        return;
    }
    if (pending == Pending::AfterPcx && startsWithNoCase(command, "G")) {
        startDownload(FglEvent::Kind::Logo, command, std::string_view(command).substr(1), out);
        return;
    }
    if (command == "PF")
        m_pending = Pending::AfterPf;
    out.push_back({FglEvent::Kind::Command, std::move(command), {}, 0, false});
}

void FglParser::startDownload(FglEvent::Kind kind, std::string_view command,
                              std::string_view digits, std::vector<FglEvent>& out)
{
    std::uint64_t length = 0;
    // On a bad length the state is still Text, set by finishCommand(), so the bytes that follow
    // are read as ordinary input.
    if (!parseLength(digits, length)) {
        out.push_back({FglEvent::Kind::BadDownload, std::string(command), {}, 0, false});
        return;
    }
    m_downloadKind = kind;
    m_downloadLength = length;
    m_downloadRemaining = length;
    m_download.clear();
    m_state = State::Data;
    // No byte would come to end an empty file, so it is finished at once.
    if (length == 0)
        finishDownload(out);
}

void FglParser::finishDownload(std::vector<FglEvent>& out)
{
    // Worked out before the move below empties the buffer.
    const bool truncated = m_download.size() < m_downloadLength;
    out.push_back({m_downloadKind, {}, std::move(m_download), m_downloadLength, truncated});
    m_download.clear();
    m_downloadLength = 0;
    m_state = State::Text;
}

std::string escapeBytes(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // As unsigned, bytes from 0x80 up compare and shift as 128 to 255; 0x9C becomes \x9C from
        // its halves 9 and 12.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace vorel::sim
