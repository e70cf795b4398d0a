#include "printer/statusdecode.h"

#include "printer/statusconstants.h"

#include <array>

namespace vorel {

namespace {

using namespace vorel::status;

// The message of each single status byte, indexed by its code; null where the printer's
// byte has no message (it is then logged as the raw character).
constexpr std::array<const char*, kStatusTableSizeCodes> kStatusMessages = {
    nullptr,                          // 0
    nullptr,                          // 1
    nullptr,                          // 2
    "!! PAPER JAM PATH1",             // 3
    "!! PAPER JAM PATH2",             // 4
    "<< TEST BUTTON TICKET ACK",      // 5
    "<< TICKET ACK",                  // 6
    "!! WRONG FILE ID DURING UPDATE", // 7
    "!! INVALID CHECKSUM",            // 8
    "<< VALID CHECKSUM",              // 9
    "!! OUT OF PAPER PATH1",          // 10
    "!! OUT OF PAPER PATH2",          // 11
    "<< PAPER LOADED PATH1",          // 12
    "<< PAPER LOADED PATH2",          // 13
    nullptr,                          // 14
    "!! LOW PAPER",                   // 15
    "!! OUT OF PAPER",                // 16
    "<< BOCA READY",                  // 17
    "<< BOCA POWERED ON",             // 18
    "<< X-OFF RECEIVED",              // 19
    "!! BAD FLASH MEMORY",            // 20
    "!! NAK - ILLEGAL COMMAND?",      // 21
    nullptr,                          // 22
    nullptr,                          // 23
    "!! PAPER JAM",                   // 24
    "!! ILLEGAL DATA (BAD SYNTAX?)",  // 25
    "!! POWERUP PROBLEM",             // 26
    nullptr,                          // 27
    "!! DOWNLOADING ERROR (LOGO?)",   // 28
    "!! CUTTER JAM",                  // 29
    "!! CUTTER JAM ON PATH1",         // 30
    "!! CUTTER JAM ON PATH2",         // 31
};

// Two bytes that the printer sends together for one event. The entries are tried in this
// order, each on the text as the previous one left it.
struct StatusPair {
    char16_t first;
    char16_t second;
    const char* message;
};

constexpr StatusPair kStatusPairs[] = {
    {kPoweredOnByte, kOutOfPaperByte, "<< LOADING PAPER"},
    {kOutOfPaperByte, kXoffReceivedByte, "!! PAPER REMOVED!"},
};

} // namespace

QString decodeReport(const QString& text, bool isPrinterReport)
{
    if (text.size() == 1 && isPrinterReport) {
        const int code = text.at(0).unicode();
        const char* message = code < kStatusTableSizeCodes ? kStatusMessages[code] : nullptr;
        const QString decoded = message ? QString::fromLatin1(message) : text;
        return decoded + QLatin1String(" (") + QString::number(code) + QLatin1Char(')');
    }
    if (text.size() == 2) {
        QString decoded = text;
        for (const StatusPair& pair : kStatusPairs) {
            if (decoded.size() == 2 && decoded.at(0) == QChar(pair.first) &&
                decoded.at(1) == QChar(pair.second)) {
                decoded = QString::fromLatin1(pair.message);
            }
        }
        return decoded;
    }
    return text;
}

} // namespace vorel
