// The decoding of printer reports: any text, either flag.
#include "fuzzsupport.h"
#include "printer/statusdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool report = data[0] & 1;
    const QString text = vorel::fuzz::textOf(data + 1, size - 1);
    const QString decoded = vorel::decodeReport(text, report);
    if (text.size() == 1 && report) {
        const QString code = " (" + QString::number(text.at(0).unicode()) + ")";
        VOREL_FUZZ_CHECK(decoded.endsWith(code));
    } else if (text.size() == 2) {
        VOREL_FUZZ_CHECK(decoded == text || decoded == "<< LOADING PAPER" ||
                         decoded == "!! PAPER REMOVED!");
    } else {
        VOREL_FUZZ_CHECK(decoded == text);
    }
    return 0;
}
