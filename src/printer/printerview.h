#pragma once

#include <QString>
#include <QtGlobal>

namespace vorel {

// What the printer operations need of the window besides the link's looks: the console's
// editor, the printer's information and the progress of a long send. The window implements
// it; the operations see no widget.
class PrinterView {
public:
    virtual ~PrinterView() = default;

    // The console's editor: its whole text and its selection as typed (line breaks as the
    // editor keeps them), and selecting all of it.
    virtual QString consoleText() const = 0;
    virtual QString consoleSelection() const = 0;
    virtual void selectAllConsole() = 0;
    // Replaces the editor's whole text, as one step that an undo takes back; the caret at
    // the end.
    virtual void setConsoleText(const QString& text) = 0;

    // The printer's information as read.
    virtual void showSerialNumber(const QString& text) = 0;
    virtual void showFirmware(const QString& text) = 0;
    virtual void showFreeMemory(const QString& text) = 0;

    // The progress of a long send: `done` of `total` bytes handed on; hidden when it ends.
    virtual void showSendProgress(qint64 done, qint64 total) = 0;
    virtual void hideSendProgress() = 0;
};

} // namespace vorel
