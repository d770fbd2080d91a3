/*
 * Answers the questions a Store asks with constants and keeps no state, so a benchmark runs
 * unattended and gets the same answer however often or in whatever order it is asked.
 */
#pragma once

#include "state/Dialogs.h"

// Benchmarks ask nothing; every question is declined.
class BenchDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }
    std::optional<QString> prompt(const QString&, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    bool confirm(const QString&, const QString&) override { return false; }
    bool trustHostKey(const HostKeyInfo&) override { return false; }
    std::optional<QString> keyPassphrase(const QString&) override { return std::nullopt; }
    std::optional<QString> answerLoginPrompt(const LoginPrompt&) override { return std::nullopt; }
    // The one reply here that is not a refusal: a conflict is answered with overwrite, so a
    // benchmark does not turn it down.
    ConflictAnswer resolveConflict(const QString&) override { return {ConflictAction::overwrite, true}; }
    EditConflictAnswer resolveEditConflict(const QString&) override { return EditConflictAnswer::cancel; }
    std::optional<PermissionChange> askProperties(const EntryProperties&) override { return std::nullopt; }
    bool confirmQuit(const QString&, const QString&) override { return false; }
};
