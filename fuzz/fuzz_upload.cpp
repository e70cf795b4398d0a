// The upload's pure parts: the base name of a chosen path, and the download frames, which the
// printer's parser must read back as exactly the file that went in.
#include "fuzzsupport.h"
#include "printer/uploadframes.h"
#include "sim/fglparser.h"

#include <QDir>
#include <QFileInfo>

#include <string>

namespace {

std::string bytesOf(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void checkFrame(const QByteArray& frame, vorel::sim::FglEvent::Kind kind, const std::string& file)
{
    vorel::sim::FglParser parser;
    const auto events = parser.feed(bytesOf(frame));
    VOREL_FUZZ_CHECK(parser.idle());
    int downloads = 0;
    for (const auto& e : events) {
        if (e.kind == kind) {
            ++downloads;
            VOREL_FUZZ_CHECK(e.data == file);
            VOREL_FUZZ_CHECK(e.length == file.size());
        } else {
            // Only the escape bytes around the logo's commands may stand outside it.
            VOREL_FUZZ_CHECK(e.kind == vorel::sim::FglEvent::Kind::Command ||
                             e.kind == vorel::sim::FglEvent::Kind::Text);
        }
    }
    VOREL_FUZZ_CHECK(downloads == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vorel;
    const QString text = fuzz::textOf(data, size);
    const std::string file(reinterpret_cast<const char*>(data), size);

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkFrame(fontFrame(bytes), sim::FglEvent::Kind::Font, file);
    checkFrame(logoFrame(bytes), sim::FglEvent::Kind::Logo, file);

    // The base name names no folder and no extension, and the working copy made from it stays
    // directly in the temp folder.
    const QString base = fileBaseName(text);
    VOREL_FUZZ_CHECK(!base.contains('/'));
    VOREL_FUZZ_CHECK(!base.contains('.'));
    VOREL_FUZZ_CHECK(text.contains(base));
    const QString temp = QStringLiteral("/program/temp");
    const QString copy = temp + '/' + base + QStringLiteral(".ttf");
    VOREL_FUZZ_CHECK(QFileInfo(QDir::cleanPath(copy)).absolutePath() == temp);
    return 0;
}
