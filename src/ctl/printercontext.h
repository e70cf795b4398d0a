#pragma once

#include "link/linkview.h"
#include "link/portmap.h"
#include "link/wiretap.h"
#include "log/logview.h"
#include "platform/platformservices.h"
#include "printer/printerstack.h"
#include "printer/printerview.h"

#include <functional>

namespace vorel::ctl {

// The desktop as a program without a window sees it: no dialogs (a question is answered as
// the command line answered it before the work began), the clock, sleeping and pauses in
// which the thread's own events run.
class CtlPlatform : public PlatformServices {
public:
    void information(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return confirmed; }
    QString inputBox(const QString&, const QString&, const QString&) override { return answer; }
    QByteArray openFile(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFile(const QString&, const QString&, const QString&) override { return {}; }
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void sleepMs(int ms) override;
    void pauseMs(int ms) override;
    void setHourglass(bool) override {}
    void exitProgram() override {}

    // The answer to every yes/no question, and to the one input box (the repeat count).
    bool confirmed = false;
    QString answer;
};

// The window's looks, for one printer without a window: the link's captions and buttons are
// nothing; the port list is the one port of this printer; the operator's choice of link is the
// printer's settings; the console's editor holds the text to send; the printer's information
// and the progress of a send are kept and handed on.
class CtlView : public LinkView, public PrinterView {
public:
    void showConnected(const LinkSettings&) override {}
    void showNotConnected() override {}
    void showWaitingFor(int) override {}
    void showLinkOpening() override {}
    void setPrinterTabs(bool) override {}
    void clearPorts() override {}
    void addPort(int, const QString&) override {}
    void removePort(int) override {}
    void selectFirstPort() override {}
    QList<int> listedPorts() const override { return {link.commPort}; }
    QList<qint32> listedBaudRates() const override { return {link.baudRate}; }
    void showChosenLink(int, qint32) override {}
    LinkSettings chosenLink() const override { return link; }

    QString consoleText() const override { return console; }
    QString consoleSelection() const override { return {}; }
    void selectAllConsole() override {}
    void setConsoleText(const QString&) override {}
    void showSerialNumber(const QString& text) override { serial = text; }
    void showFirmware(const QString& text) override { firmware = text; }
    void showFreeMemory(const QString&) override {}
    void showSendProgress(qint64 done, qint64 total) override
    {
        if (progress)
            progress(done, total);
    }
    void hideSendProgress() override {}

    LinkSettings link;
    QString console;
    QString serial;
    QString firmware;
    std::function<void(qint64 done, qint64 total)> progress;
};

// One line the printer's log wrote: as stamped in the log, its message, and for a printer
// report the bytes it was made of.
struct LogLine {
    QString stamped;
    QString message;
    bool report = false;
    QByteArray reportBytes;
};

// The log's pane, for one printer without a window: every line is handed on as it comes.
class LineSink : public LogView {
public:
    void showStore(const LogStore* store) override { m_store = store; }
    void lineAppended() override;
    void logCleared() override {}
    void linesDropped(qsizetype, qsizetype) override {}

    // The decoding step of the log: the status decoding, with what it was given kept for the
    // line that follows.
    QString decode(const QString& text, bool isPrinterReport);

    std::function<void(const LogLine& line)> out;
    // The last error line ("!! …") written, and how many lines were written.
    QString lastError;
    int lines = 0;
    // An upload's line that its frame went out whole ("> Font upload finished!") was written.
    bool finished = false;

private:
    const LogStore* m_store = nullptr;
    LogLine m_pending;
};

// What went over this printer's line while a command was sent: the bytes handed to the
// system, and every byte the printer sent back (also those an exchange took as its reply).
class LineTap : public WireTap {
public:
    void sent(QByteArrayView bytes, int, int) override { sentBytes += bytes.size(); }
    void received(QByteArrayView bytes, int, int) override { answer += bytes; }
    void closed(int) override {}
    void reset()
    {
        sentBytes = 0;
        answer.clear();
    }

    qint64 sentBytes = 0;
    QByteArray answer;
};

// What stands in for the window for one printer: the platform, the views and the log's pane.
struct CtlStandIns {
    CtlPlatform services;
    CtlView view;
    LineSink sink;
};

// Everything one printer is worked with, as the window's session has it but without the
// window: the stand-ins for the window, the printer's stack and what went over the line.
// Made, used and destroyed on the thread that works with that printer.
struct PrinterContext : CtlStandIns, PrinterStack {
    PrinterContext(const PortMap& ports, const LinkSettings& link, int timeoutMs);
    PrinterContext(const PrinterContext&) = delete;
    PrinterContext& operator=(const PrinterContext&) = delete;

    LineTap tap;
};

} // namespace vorel::ctl
