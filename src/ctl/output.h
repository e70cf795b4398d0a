#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdio>

namespace vorel::ctl {

// What the program writes: results on standard output (text for a person, or JSON Lines),
// errors on standard error, and on a terminal one progress bar a printer, kept below the
// lines written meanwhile.
class Output {
public:
    Output(bool json, bool quiet, bool verbose, bool bars);

    bool json() const { return m_json; }
    bool verbose() const { return m_verbose; }
    bool quiet() const { return m_quiet; }

    // A result line for a person (nothing with --json or -q).
    void result(const QString& line);
    // One JSON object on a line of its own (only with --json).
    void object(const QJsonObject& object);
    // A line on standard error: an error, or with -v what the printers' logs say.
    void error(const QString& line);
    void note(const QString& line);

    // The bar of printer `slot`, labelled `label`: `done` of `total` bytes of `file`.
    int addBar(const QString& label);
    void progress(int slot, const QString& file, qint64 done, qint64 total);
    // The bar's last state stays on screen as a line of its own.
    void endBar(int slot, const QString& end);

    // The width of a bar's line on this terminal.
    static int terminalWidth();

private:
    struct Bar {
        QString label;
        QString file;
        qint64 done = 0;
        qint64 total = 0;
        QString end;
        bool started = false;
    };
    void write(std::FILE* stream, const QString& line);
    void clearBars();
    void drawBars();
    QString barLine(const Bar& bar) const;

    bool m_json;
    bool m_quiet;
    bool m_verbose;
    bool m_bars;
    QList<Bar> m_barList;
    int m_drawn = 0; // lines of bars on the screen below the text
    QElapsedTimer m_lastDraw;
};

} // namespace vorel::ctl
