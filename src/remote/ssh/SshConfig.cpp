#include "remote/ssh/SshConfig.h"

#include "remote/ssh/HostPattern.h"

#include <QFile>
#include <QList>

namespace {

// Keyword and arguments of one line: "Key value", "Key=value", "Key = value".
bool splitLine(QByteArray line, QByteArray& keyword, QByteArray& arguments)
{
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#'))
        return false;
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '=')
        ++end;
    keyword = line.first(end).toLower();
    QByteArray rest = line.sliced(end).trimmed();
    if (rest.startsWith('='))
        rest = rest.sliced(1).trimmed();
    arguments = rest;
    return true;
}

bool hostBlockApplies(const QByteArray& patterns, const QByteArray& host)
{
    QByteArray spaced = patterns;
    spaced.replace('\t', ' ');
    return matchPatternList(host, spaced, ' ') == PatternMatch::Positive;
}

} // namespace

std::optional<bool> hashKnownHostsSetting(const QString& configPath, const QString& host)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray name = host.toLower().toUtf8();
    bool applies = true;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        QByteArray keyword;
        QByteArray arguments;
        if (!splitLine(line, keyword, arguments))
            continue;
        if (keyword == "host") {
            applies = hostBlockApplies(arguments, name);
        } else if (keyword == "match") {
            applies = arguments.toLower() == "all";
        } else if (keyword == "hashknownhosts" && applies) {
            const QByteArray value = arguments.toLower();
            if (value == "yes" || value == "true")
                return true;
            if (value == "no" || value == "false")
                return false;
        }
    }
    return std::nullopt;
}

bool wantsHashedKnownHosts(const QString& userConfigPath, const QString& systemConfigPath,
                           const QString& host)
{
    if (const std::optional<bool> user = hashKnownHostsSetting(userConfigPath, host))
        return *user;
    return hashKnownHostsSetting(systemConfigPath, host).value_or(false);
}
