#pragma once

#include <QObject>
#include <QStringList>

// What the connection and the user's commands did, each line stamped with
// the local time, for the log the user can open: only the newest maxLines
// lines are kept. Passwords and passphrases never pass through it.
class ActivityLog final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maxLines = 10000;

    explicit ActivityLog(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ActivityLog)

    // Adds "HH:mm:ss  text"; past maxLines the oldest line goes.
    void add(const QString& text);
    // Adds that the step what failed with error: "what 失败：error", or the
    // error alone when it names the step itself (a server's refusal reads
    // "删除 /srv/a.txt 失败：没有权限").
    void addFailure(const QString& what, const QString& error);
    const QStringList& lines() const { return m_lines; }

Q_SIGNALS:
    // The line just added, as lines() holds it.
    void added(const QString& line);

private:
    QStringList m_lines;
};
