#pragma once

#include "platform/platformservices.h"

class QWidget;

namespace vorel {

// The platform services of the real program, on Qt's dialogs and clock.
class QtPlatformServices : public PlatformServices {
public:
    explicit QtPlatformServices(QWidget* dialogParent = nullptr) : m_parent(dialogParent) {}
    void setDialogParent(QWidget* parent) { m_parent = parent; }

    void information(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    bool questionDefaultNo(const QString& title, const QString& text) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultAnswer) override;
    QString openFile(const QString& title, const QString& initialFolder,
                     const QString& filter) override;
    QString saveFile(const QString& title, const QString& initialPath,
                     const QString& filter) override;
    QDateTime now() override;
    void sleepMs(int ms) override;
    void pauseMs(int ms) override;
    void setHourglass(bool on) override;
    void exitProgram() override;

private:
    QWidget* m_parent;
    int m_hourglassDepth = 0;
};

} // namespace vorel
