#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorel::test {

// Runs `work` on a small disk that fills up: a child process mounts a tmpfs of `size` (say
// "64k") on a fresh folder, in a mount namespace of its own so that the mount goes with the
// child, and hands `work` the folder; its answer comes back through a pipe (a child that
// dies answers "<the child process failed>"). Without a way to mount one here (no privilege,
// no user namespaces) the answer is empty and `why` tells why.
inline std::optional<QString>
onSmallDisk(const char* size, const std::function<QString(const QString&)>& work, QString* why)
{
    QTemporaryDir dir;
    int fds[2];
    if (!dir.isValid() || pipe(fds) != 0) {
        *why = QStringLiteral("no folder or pipe");
        return std::nullopt;
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto answer = [&](char kind, const QByteArray& text) {
            const QByteArray message = kind + text;
            (void)!::write(fds[1], message.constData(), size_t(message.size()));
            _exit(0);
        };
        auto writeFile = [](const char* path, const QByteArray& text) {
            const int fd = open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) ==
                                           ssize_t(text.size());
            if (fd >= 0)
                close(fd);
            return ok;
        };
        // As root a mount namespace is enough; otherwise a user namespace brings the right.
        if (uid != 0 || unshare(CLONE_NEWNS) != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                answer('!', "cannot make a mount namespace");
            (void)writeFile("/proc/self/setgroups", "deny");
            if (!writeFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
                !writeFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                answer('!', "cannot map the user");
        }
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.constData(), "tmpfs", 0, "size=" + QByteArray(size)) != 0)
            answer('!', "cannot mount a tmpfs");
        answer('=', work(dir.path()).toUtf8());
    }
    close(fds[1]);
    QByteArray message;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, n);
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        message.isEmpty()) {
        return QStringLiteral("<the child process failed>");
    }
    if (message.startsWith('!')) {
        *why = QString::fromUtf8(message.mid(1));
        return std::nullopt;
    }
    return QString::fromUtf8(message.mid(1));
}

} // namespace vorel::test
