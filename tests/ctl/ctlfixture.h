#pragma once

#include "sim/simprinter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>
#include <vector>

namespace vorel::test {

// What one run of vorelctl gave.
struct CtlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Each line of standard output read as a JSON object (an empty object for a line that
    // is not one).
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    // The object of port "COMn" (empty when there is none).
    QJsonObject of(int port) const
    {
        for (const QJsonObject& o : objects())
            if (o.value(QStringLiteral("port")).toString() == QStringLiteral("COM%1").arg(port))
                return o;
        return {};
    }
};

// Simulated printers on pseudo-terminals, printer i as COM(i+1), and vorelctl run against
// them as a program of its own.
class CtlFixture {
public:
    explicit CtlFixture(int printers = 1, const QList<int>& bauds = {})
    {
        for (int i = 0; i < printers; ++i) {
            auto printer = std::make_unique<sim::SimPrinter>(
                m_dir.filePath(QStringLiteral("printer-%1").arg(i + 1)));
            if (i < bauds.size())
                printer->setBaudRate(bauds[i]);
            printer->setSerialNumber("SN# BX" + QByteArray::number(1000 + i));
            m_printers.push_back(std::move(printer));
        }
        QStringList pairs;
        for (std::size_t i = 0; i < m_printers.size(); ++i)
            pairs << QStringLiteral("%1=%2").arg(i + 1).arg(m_printers[i]->linkPath());
        ports = pairs.join(QLatin1Char(','));
    }

    sim::SimPrinter& printer(int i = 0) { return *m_printers.at(std::size_t(i)); }
    int count() const { return int(m_printers.size()); }
    QString folder() const { return m_dir.path(); }
    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }

    // Starts vorelctl with `arguments`; the test waits for it or talks to it meanwhile.
    // With `terminal` (a descriptor) its standard output is that terminal.
    std::unique_ptr<QProcess> start(const QStringList& arguments, int terminal = -1) const
    {
        auto process = std::make_unique<QProcess>();
        if (terminal >= 0)
            process->setChildProcessModifier([terminal] { ::dup2(terminal, STDOUT_FILENO); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VOREL_PORTS"), ports);
        // The working copies go into the fixture's folder, not the user's.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        process->setProcessEnvironment(env);
        process->setProgram(QStringLiteral(VORELCTL_PATH));
        process->setArguments(arguments);
        process->start();
        process->waitForStarted();
        return process;
    }

    static CtlRun finish(QProcess& process, int timeoutMs = 60000)
    {
        CtlRun run;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    CtlRun run(const QStringList& arguments, int timeoutMs = 60000) const
    {
        auto process = start(arguments);
        return finish(*process, timeoutMs);
    }

    QString ports;

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<sim::SimPrinter>> m_printers;
};

} // namespace vorel::test
