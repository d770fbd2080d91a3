#pragma once

#include <QList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLineEdit;

// A mode as read / write / execute boxes for owner, group and others, with
// its octal number ("755", or four digits with the set-id and sticky bits)
// beside them; a change to either shows at once in the other.
class PermissionBoxes final : public QWidget {
    Q_OBJECT

public:
    // An unknown mode starts with every box clear and no number.
    explicit PermissionBoxes(std::optional<quint32> initial, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PermissionBoxes)

    // The mode shown (& 07777); nullopt while the number is incomplete, or
    // while an unknown mode has not been set.
    std::optional<quint32> mode() const;
    // The box for bit (0400 is the owner's read … 0001 the others' execute).
    QCheckBox* box(quint32 bit) const;
    QLineEdit* number() const { return m_number; }

Q_SIGNALS:
    void changed();

private:
    void showNumber(quint32 mode);
    void showBoxes(quint32 mode);

    QList<QCheckBox*> m_boxes; // 0400 first, 0001 last
    QLineEdit* m_number;
    bool m_updating = false;
};
