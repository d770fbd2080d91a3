#pragma once

#include "state/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>

// Dialogs answered from a script: each question takes the next queued answer
// and records what it was asked. An unexpected question fails the test.
class ScriptedDialogs final : public Dialogs {
public:
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> prompts;
    std::deque<bool> confirms;
    std::deque<bool> hostKeyAnswers;
    std::deque<std::optional<QString>> passphrases;
    std::deque<std::optional<QString>> loginAnswers;
    std::deque<ConflictAnswer> conflicts;
    std::deque<EditConflictAnswer> editConflicts;
    std::deque<bool> quitAnswers;
    std::deque<std::optional<PermissionChange>> propertyAnswers;

    QStringList asked; // every message, in order
    QList<HostKeyInfo> hostKeysAsked;
    QList<LoginPrompt> loginPromptsAsked;
    QStringList conflictsAsked; // the names asked about
    QStringList confirmActions; // the buttons confirm offered
    QList<EntryProperties> propertiesAsked;

    std::optional<QString> chooseFolder(const QString& startPath) override;
    std::optional<QString> prompt(const QString& message, const QString& placeholder,
                                  const QString& initial) override;
    bool confirm(const QString& message, const QString& action) override;
    bool trustHostKey(const HostKeyInfo& key) override;
    std::optional<QString> keyPassphrase(const QString& keyPath) override;
    std::optional<QString> answerLoginPrompt(const LoginPrompt& prompt) override;
    ConflictAnswer resolveConflict(const QString& name) override;
    EditConflictAnswer resolveEditConflict(const QString& name) override;
    std::optional<PermissionChange> askProperties(const EntryProperties& entry) override;
    bool confirmQuit(const QString& question, const QString& detail) override;
};
