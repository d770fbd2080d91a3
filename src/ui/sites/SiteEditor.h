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
// draftPassword) as it is typed. Return saves, Escape cancels.
class SiteEditor final : public QDialog {
    Q_OBJECT

public:
    explicit SiteEditor(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SiteEditor)

    // Cancelling (Escape, "取消", closing the window) only closes the sheet.
    void reject() override;

private:
    QLineEdit* labeled(QVBoxLayout* form, const QString& caption, const QString& placeholder);
    void editDraft(const std::function<void(Site&)>& change);
    void redraw();

    Store& m_store;
    QLabel* m_title;
    QLineEdit* m_name;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QLineEdit* m_remotePath;
    CheckBox* m_allowInsecure;
};
