/*
 * Answers the program's dialogs from queues that a test fills beforehand. Each method first
 * records its question in asked, some also in a list of their own, and then next() takes the front
 * answer of that dialog's queue. The queues are independent: the order of answers matters within
 * one kind of dialog, not between kinds.
 */
#include "ScriptedDialogs.h"

#include <QTest>

namespace {

template <typename T> T next(std::deque<T>& answers, const QString& what, T fallback)
{
    // qFail records the failure but does not by itself leave the test function, so the caller
    // still needs a value: no choice, false, cancel or a default answer.
    if (answers.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected dialog: ") + what), __FILE__, __LINE__);
        return fallback;
    }
    // The answer is moved out before its slot is dropped.
    struct PopFront {
        std::deque<T>& queue;
        // Runs after the return value has been built from the front element; popping earlier would
        // destroy the answer before it could be moved.
        ~PopFront() { queue.pop_front(); }
    } pop{answers};
    return std::move(answers.front());
}

} // namespace

std::optional<QString> ScriptedDialogs::chooseFolder(const QString& startPath)
{
    asked << QStringLiteral("chooseFolder ") + startPath;
    return next(folders, asked.last(), std::optional<QString>());
}

std::optional<QString> ScriptedDialogs::prompt(const QString& message, const QString& placeholder,
                                               const QString& initial)
{
    // Joined into one entry, so that a test can check all three at once: "Name|folder|new".
    asked << message + QLatin1Char('|') + placeholder + QLatin1Char('|') + initial;
    return next(prompts, asked.last(), std::optional<QString>());
}

bool ScriptedDialogs::confirm(const QString& message, const QString& action)
{
    // Recorded before next() runs, which uses this entry to name an unexpected dialog.
    asked << message;
    confirmActions << action;
    return next(confirms, asked.last(), false);
}

bool ScriptedDialogs::trustHostKey(const HostKeyInfo& key)
{
    asked << QStringLiteral("trustHostKey ") + key.host;
    hostKeysAsked << key;
    return next(hostKeyAnswers, asked.last(), false);
}

std::optional<QString> ScriptedDialogs::keyPassphrase(const QString& keyPath)
{
    asked << QStringLiteral("keyPassphrase ") + keyPath;
    return next(passphrases, asked.last(), std::optional<QString>());
}

std::optional<QString> ScriptedDialogs::answerLoginPrompt(const LoginPrompt& prompt)
{
    asked << QStringLiteral("answerLoginPrompt ") + prompt.text;
    loginPromptsAsked << prompt;
    return next(loginAnswers, asked.last(), std::optional<QString>());
}

ConflictAnswer ScriptedDialogs::resolveConflict(const QString& name)
{
    asked << QStringLiteral("conflict ") + name;
    conflictsAsked << name;
    return next(conflicts, asked.last(), ConflictAnswer());
}

EditConflictAnswer ScriptedDialogs::resolveEditConflict(const QString& name)
{
    // Found in asked alone; conflictsAsked holds just the names from resolveConflict().
    asked << QStringLiteral("editConflict ") + name;
    return next(editConflicts, asked.last(), EditConflictAnswer::cancel);
}

std::optional<PermissionChange> ScriptedDialogs::askProperties(const EntryProperties& entry)
{
    asked << QStringLiteral("properties ") + entry.path;
    propertiesAsked << entry;
    return next(propertyAnswers, asked.last(), std::optional<PermissionChange>());
}

bool ScriptedDialogs::confirmQuit(const QString& question, const QString& detail)
{
    asked << question + QLatin1Char('\n') + detail;
    return next(quitAnswers, asked.last(), false);
}
