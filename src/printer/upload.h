#pragma once

#include <QStringList>

namespace vorel {

struct Session;

enum class UploadKind { Font, Logo };

// Font and logo upload: a file dropped on (or chosen from) its picture goes into the
// printer's user memory when it fits, with a working copy in the temp folder.
class Upload {
public:
    explicit Upload(Session& session) : s(session) {}

    // Files dropped on the font or the logo picture (local paths, in drop order).
    void dropped(UploadKind target, const QStringList& paths);
    // A double-click on the font or the logo picture: choose a file and upload it.
    void browse(UploadKind target);

private:
    Session& s;
};

} // namespace vorel
