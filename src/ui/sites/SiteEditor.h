#pragma once

#include <QDialog>
#include <functional>

class CheckBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
struct Site;
class Store;

// The form for a new or a saved site, shown window-modal over the browser
// while Store's showSiteEditor is true. Every field edits Store's draft (or
// draftPassword) as it is typed. Return saves, Escape cancels. The editor is
// a window of its own over the browser, so Store's toasts raised while it is
// open (a refused save) show on its message line, beside its buttons, until
// the draft is changed.
class SiteEditor final : public QDialog {
    Q_OBJECT

public:
    explicit SiteEditor(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteEditor)

    // Cancelling (Escape, "取消", closing the window) only closes the sheet.
    void reject() override;

    const QLabel* message() const { return m_message; }

protected:
    // Each opening starts in the name field, its text selected, whichever
    // field had the focus when the editor was last closed.
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* labeled(QVBoxLayout* form, const QString& caption, const QString& placeholder);
    void editDraft(const std::function<void(Site&)>& change);
    void redraw();
    void tell(const QString& text);

    Store& m_store;
    QLabel* m_title;
    QLabel* m_message;
    QLineEdit* m_name;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QLineEdit* m_remotePath;
    CheckBox* m_allowInsecure;
};
