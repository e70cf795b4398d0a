// The decoding of printer reports: any text, either flag, checked against a table of the
// messages written out here (not the program's own table).
#include "fuzzsupport.h"
#include "printer/statusdecode.h"

#include <map>

namespace {

// The message of each status byte that has one.
const std::map<int, QString> kMessages = {
    {3, "!! PAPER JAM PATH1"},
    {4, "!! PAPER JAM PATH2"},
    {5, "<< TEST BUTTON TICKET ACK"},
    {6, "<< TICKET ACK"},
    {7, "!! WRONG FILE ID DURING UPDATE"},
    {8, "!! INVALID CHECKSUM"},
    {9, "<< VALID CHECKSUM"},
    {10, "!! OUT OF PAPER PATH1"},
    {11, "!! OUT OF PAPER PATH2"},
    {12, "<< PAPER LOADED PATH1"},
    {13, "<< PAPER LOADED PATH2"},
    {15, "!! LOW PAPER"},
    {16, "!! OUT OF PAPER"},
    {17, "<< BOCA READY"},
    {18, "<< BOCA POWERED ON"},
    {19, "<< X-OFF RECEIVED"},
    {20, "!! BAD FLASH MEMORY"},
    {21, "!! NAK - ILLEGAL COMMAND?"},
    {24, "!! PAPER JAM"},
    {25, "!! ILLEGAL DATA (BAD SYNTAX?)"},
    {26, "!! POWERUP PROBLEM"},
    {28, "!! DOWNLOADING ERROR (LOGO?)"},
    {29, "!! CUTTER JAM"},
    {30, "!! CUTTER JAM ON PATH1"},
    {31, "!! CUTTER JAM ON PATH2"},
};

QString expectedDecoding(const QString& text, bool report)
{
    if (text.size() == 1 && report) {
        const int code = text.at(0).unicode();
        const auto found = kMessages.find(code);
        const QString message = found != kMessages.end() ? found->second : text;
        return message + " (" + QString::number(code) + ")";
    }
    if (text == QString(QChar(18)) + QChar(16))
        return "<< LOADING PAPER";
    if (text == QString(QChar(16)) + QChar(19))
        return "!! PAPER REMOVED!";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: bit 0 the report flag, bit 1 one character per two bytes.
    const bool report = data[0] & 1;
    const QString text = data[0] & 2 ? vorel::fuzz::wideTextOf(data + 1, size - 1)
                                     : vorel::fuzz::textOf(data + 1, size - 1);
    VOREL_FUZZ_CHECK(vorel::decodeReport(text, report) == expectedDecoding(text, report));
    return 0;
}
