#pragma once

#include "model/PermissionChange.h"
#include "state/EntryProperties.h"

#include <QDialog>
#include <optional>

class PermissionBoxes;
class QCheckBox;

// The properties of one entry ("属性"): what it is, its size, date, owner
// and group, and its permissions to change; for a folder, besides, modes
// for the files ("应用到其中的文件") and the folders ("应用到其中的文件夹")
// inside it, each with boxes of its own.
class PropertiesDialog final : public QDialog {
    Q_OBJECT

public:
    explicit PropertiesDialog(const EntryProperties& entry, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PropertiesDialog)

    // What the dialog asks to set; nullopt when nothing would change.
    std::optional<PermissionChange> change() const;

    PermissionBoxes* boxes() const { return m_boxes; }
    // Only for a folder: null otherwise.
    QCheckBox* toFiles() const { return m_toFiles; }
    QCheckBox* toFolders() const { return m_toFolders; }
    PermissionBoxes* filesBoxes() const { return m_filesBoxes; }
    PermissionBoxes* foldersBoxes() const { return m_foldersBoxes; }

private:
    std::optional<quint32> m_initial;
    PermissionBoxes* m_boxes;
    QCheckBox* m_toFiles = nullptr;
    QCheckBox* m_toFolders = nullptr;
    PermissionBoxes* m_filesBoxes = nullptr;
    PermissionBoxes* m_foldersBoxes = nullptr;
};
