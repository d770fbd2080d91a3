#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QAbstractItemView;

// Keeps a view's row selection and a set of ids held in Store equal. The
// view's clicks write the set; a change of the set (or a new listing) moves
// the highlight. Rows are matched through their ItemRoles::id. A new listing
// keeps the keyboard's current row by id too, or, when that row has gone,
// makes the first selected row current.
class SelectionSync final : public QObject {
    Q_OBJECT

public:
    using Read = std::function<QSet<QString>()>;
    using Write = std::function<void(const QSet<QString>&)>;

    // The view must already have its model.
    SelectionSync(QAbstractItemView* view, Read read, Write write);
    Q_DISABLE_COPY_MOVE(SelectionSync)

    // Shows the ids the Store holds now; call on every change of the set.
    void pull();

private:
    QSet<QString> shownIds() const;
    void push();
    void rememberCurrent();
    void restoreCurrent();

    QAbstractItemView* m_view;
    Read m_read;
    Write m_write;
    bool m_pulling = false;
    QString m_currentId; // the current row's, while the model is reset
    int m_currentColumn = 0;
};
