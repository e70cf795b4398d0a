#pragma once

#include "link/portlock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace vorel::test {

// A lock folder of the test's own in place of the machine's, for as long as it lives.
class LockFolder {
public:
    LockFolder() { portlock::setFolders({m_dir.path()}); }
    ~LockFolder() { portlock::setFolders({}); }
    LockFolder(const LockFolder&) = delete;
    LockFolder& operator=(const LockFolder&) = delete;

    QString path() const { return m_dir.path(); }
    // The path of the lock file other programs take for `device` (named after its node).
    QString lockFileOf(const QString& device) const
    {
        return QDir(m_dir.path()).filePath(portlock::lockNames(device).first());
    }
    // Writes `contents` as the lock file of `device`.
    bool lock(const QString& device, const QByteArray& contents) const
    {
        QFile file(lockFileOf(device));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(contents) == contents.size();
    }

private:
    QTemporaryDir m_dir;
};

// The three forms in which programs write their PID into a lock file.
enum class LockForm { Text, Binary, Qt };

inline QByteArray lockContents(qint64 pid, LockForm form)
{
    switch (form) {
    case LockForm::Text:
        return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
    case LockForm::Binary: {
        const qint32 binary = qint32(pid);
        QByteArray bytes(sizeof binary, '\0');
        std::memcpy(bytes.data(), &binary, sizeof binary);
        return bytes;
    }
    case LockForm::Qt:
        return QByteArray::number(pid) + "\nsleep\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    return {};
}

// A process of another program that lives while the test needs it ("sleep").
class OtherProgram {
public:
    OtherProgram()
    {
        m_process.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        m_process.waitForStarted();
    }
    ~OtherProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// The PID of a process that has ended.
inline qint64 endedPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

} // namespace vorel::test
