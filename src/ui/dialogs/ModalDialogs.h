#pragma once

#include "state/Dialogs.h"

#include <QPointer>
#include <QWidget>

// The questions Store asks, answered with real modal dialogs over the window.
class ModalDialogs final : public Dialogs {
public:
    // The window the dialogs belong to; until it exists they have no parent.
    void setWindow(QWidget* window) { m_window = window; }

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

private:
    QPointer<QWidget> m_window;
};
