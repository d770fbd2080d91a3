#pragma once

#include "model/PermissionChange.h"
#include "remote/HostKeyInfo.h"
#include "remote/LoginQuestions.h"
#include "state/ConflictAnswer.h"
#include "state/EditConflictAnswer.h"
#include "state/EntryProperties.h"

#include <QString>
#include <optional>

// The modal questions Store asks the user. The window answers them with real
// dialogs; tests answer them from a script. Every call runs on the main thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A folder picked in a folder chooser (accept button "选择"), or nullopt.
    virtual std::optional<QString> chooseFolder(const QString& startPath) = 0;
    // The text entered and confirmed with "确定" (untrimmed), or nullopt.
    virtual std::optional<QString> prompt(const QString& message, const QString& placeholder,
                                          const QString& initial) = 0;
    // True when the user chose the button titled action (such as "删除"),
    // and not "取消".
    virtual bool confirm(const QString& message, const QString& action) = 0;
    // True when the user trusts a host key met for the first time.
    virtual bool trustHostKey(const HostKeyInfo& key) = 0;
    // The passphrase typed for the private key at keyPath ("输入密钥 … 的口令"),
    // or nullopt when the user cancels and the key is skipped.
    virtual std::optional<QString> keyPassphrase(const QString& keyPath) = 0;
    // The answer to a server's login prompt (its own text, typed hidden
    // unless the server lets it show), or nullopt when the user cancels.
    virtual std::optional<QString> answerLoginPrompt(const LoginPrompt& prompt) = 0;
    // A file copied by a drop or a folder transfer exists at name (its path
    // below the destination folder): "覆盖", "跳过" or "保留两者（重命名）",
    // with "对其余冲突同样处理". Closing the question skips this file.
    virtual ConflictAnswer resolveConflict(const QString& name) = 0;
    // A file opened for editing was saved, and its remote file at name
    // changed since it was opened or last uploaded: "覆盖", "另存为副本" or
    // "取消". Closing the question is "取消".
    virtual EditConflictAnswer resolveEditConflict(const QString& name) = 0;
    // The properties of an entry ("属性"), its permissions editable: the
    // change the user confirmed, or nullopt when it was closed or nothing
    // was changed.
    virtual std::optional<PermissionChange> askProperties(const EntryProperties& entry) = 0;
    // Asks question, with detail (what quitting does to what is left) below
    // it; true when the user chose "退出" (and not "取消").
    virtual bool confirmQuit(const QString& question, const QString& detail) = 0;
};
