#pragma once

#include "BenchTiming.h"
#include "TestServer.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <cstdio>

// OpenSSH's sftp client in batch mode, the anchor of the benchmarks: it logs
// in to a test server with the password through sshpass, runs the given
// commands and ends. Its output goes to a file, so reading it costs the
// client nothing more than writing it.
class OpenSshSftp {
public:
    explicit OpenSshSftp(const TestServer& server) : m_server(server)
    {
        m_output.open();
        m_output.close();
    }

    // Wall-clock milliseconds for one run of commands, login included;
    // negative when the client failed (its error is printed).
    double run(const QStringList& commands)
    {
        QTemporaryFile batch;
        if (!batch.open())
            return -1;
        QTextStream(&batch) << commands.join(QLatin1Char('\n')) << '\n';
        batch.close();

        QProcess sftp;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSHPASS"), m_server.password());
        sftp.setProcessEnvironment(environment);
        sftp.setStandardOutputFile(m_output.fileName());
        QElapsedTimer clock;
        clock.start();
        sftp.start(QStringLiteral("sshpass"), arguments(batch.fileName()));
        const bool finished = sftp.waitForFinished(600000);
        const double elapsed = millisecondsSince(clock);
        if (!finished || sftp.exitStatus() != QProcess::NormalExit || sftp.exitCode() != 0) {
            std::fprintf(stderr, "sftp failed (exit %d): %s\n", sftp.exitCode(),
                         sftp.readAllStandardError().constData());
            return -1;
        }
        return elapsed;
    }

    // Lines the last run printed, its batch echo included.
    qsizetype outputLines() const
    {
        QFile output(m_output.fileName());
        return output.open(QIODevice::ReadOnly) ? output.readAll().count('\n') : -1;
    }

private:
    QStringList arguments(const QString& batchFile) const
    {
        // The first value given for an option wins, and -b turns batch mode
        // (no password prompt) on: the options come before it.
        static const char* const options[] = {"BatchMode=no",
                                              "PreferredAuthentications=password",
                                              "PubkeyAuthentication=no",
                                              "StrictHostKeyChecking=no",
                                              "UserKnownHostsFile=/dev/null",
                                              "LogLevel=ERROR"};
        QStringList arguments{QStringLiteral("-e"), QStringLiteral("sftp"), QStringLiteral("-q")};
        for (const char* option : options)
            arguments << QStringLiteral("-o") << QString::fromLatin1(option);
        return arguments << QStringLiteral("-b") << batchFile << QStringLiteral("-P")
                         << QString::number(m_server.port())
                         << m_server.user() + QLatin1Char('@') + m_server.host();
    }

    const TestServer& m_server;
    QTemporaryFile m_output;
};
