#pragma once

#include "platform/platformservices.h"

#include <functional>

class QUrl;
class QWidget;

namespace vorel {

// The path of a local file named by `url`, as the system's bytes: the bytes that the URL
// carries percent-encoded, so that a name that is not valid UTF-8 stays the name of its file.
// Empty when the URL names no local file.
QByteArray localFilePath(const QUrl& url);

// The system's bytes of the file that `path` shows as text. A name whose bytes are not valid
// UTF-8 shows them as U+FFFD and so names no file; it is found again as the one entry of its
// folder that shows the same. `path` as it is when it names a file or matches no entry or
// more than one.
QByteArray systemPathOf(const QString& path);

// The platform services of the real program, on Qt's dialogs and clock.
class QtPlatformServices : public PlatformServices {
public:
    explicit QtPlatformServices(QWidget* dialogParent = nullptr) : m_parent(dialogParent) {}
    void setDialogParent(QWidget* parent) { m_parent = parent; }
    // Run before a box or dialog looks up its icons (the start-up's work on another thread
    // reads the icon theme, which then must be done).
    void setBeforeIcons(std::function<void()> wait) { m_beforeIcons = std::move(wait); }

    void information(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    bool questionDefaultNo(const QString& title, const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    QByteArray openFile(const QString& title, const QString& initialFolder,
                        const QString& filter) override;
    QString saveFile(const QString& title, const QString& initialPath,
                     const QString& filter) override;
    QDateTime now() override;
    void sleepMs(int ms) override;
    void pauseMs(int ms) override;
    void setHourglass(bool on) override;
    void exitProgram() override;

private:
    void beforeIcons() const
    {
        if (m_beforeIcons)
            m_beforeIcons();
    }

    QWidget* m_parent;
    std::function<void()> m_beforeIcons;
    int m_hourglassDepth = 0;
};

} // namespace vorel
