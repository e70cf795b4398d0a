// The console's text handling: comments, line breaks, the shown command, the repeat count.
#include "fuzzsupport.h"
#include "printer/consoletext.h"

#include <QRegularExpression>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorel;
    const QString text = fuzz::textOf(data, size);

    // Line breaks: every CR and LF ends up in a CR LF pair, and a second pass changes nothing.
    const QString crlf = withCrLf(text);
    VOREL_FUZZ_CHECK(withCrLf(crlf) == crlf);
    for (qsizetype i = 0; i < crlf.size(); ++i) {
        if (crlf.at(i) == '\r')
            VOREL_FUZZ_CHECK(i + 1 < crlf.size() && crlf.at(i + 1) == '\n');
        if (crlf.at(i) == '\n')
            VOREL_FUZZ_CHECK(i > 0 && crlf.at(i - 1) == '\r');
    }

    // Comment removal (on the text as it is sent) never lengthens it, leaves no "#" and keeps
    // every line break.
    const QString bare = removeComments(crlf);
    VOREL_FUZZ_CHECK(bare.size() <= crlf.size());
    VOREL_FUZZ_CHECK(!bare.contains('#'));
    VOREL_FUZZ_CHECK(bare.count(QStringLiteral("\r\n")) == crlf.count(QStringLiteral("\r\n")));
    VOREL_FUZZ_CHECK(removeComments(bare) == bare);
    if (!crlf.contains('#'))
        VOREL_FUZZ_CHECK(bare == crlf);
    VOREL_FUZZ_CHECK(removeComments(text).size() <= text.size());
    VOREL_FUZZ_CHECK(!removeComments(text).contains('#'));

    // The shown command (of a text as sent) is at most 20 characters and has no line break.
    const QString shown = shownCommand(crlf);
    VOREL_FUZZ_CHECK(shown.size() <= 20);
    VOREL_FUZZ_CHECK(!shown.contains('\r') && !shown.contains('\n'));
    VOREL_FUZZ_CHECK(shownCommand(text).size() <= 20);

    // A repeat count is a whole number up to 65535; an answer that reads as a plain integer
    // in range gives itself.
    const std::optional<int> count = repeatCountOf(text);
    if (count) {
        VOREL_FUZZ_CHECK(*count <= 65535);
        const QString prefix = repeatPrefix(*count);
        VOREL_FUZZ_CHECK(prefix.startsWith("<RE") && prefix.endsWith(">\r\n"));
    }
    static const QRegularExpression integer(QStringLiteral("^ *-?[0-9]{1,5} *$"));
    if (integer.match(text).hasMatch()) {
        const int plain = text.trimmed().toInt();
        VOREL_FUZZ_CHECK(count && *count == std::min(plain, 65535));
    }
    return 0;
}
