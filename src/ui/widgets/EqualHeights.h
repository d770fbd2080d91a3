#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps widgets that stand side by side equally tall: each is at least as
// tall as the tallest needs at its present width, so that what lies under
// them starts level (a header whose buttons wrap onto a second row makes
// its neighbour as tall). The widgets' layouts should put spare height at
// their bottom.
class EqualHeights final : public QObject {
    Q_OBJECT

public:
    static void install(const QList<QWidget*>& widgets);
    Q_DISABLE_COPY_MOVE(EqualHeights)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit EqualHeights(const QList<QWidget*>& widgets);
    void level();

    QList<QPointer<QWidget>> m_widgets;
};
