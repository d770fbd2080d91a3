#pragma once

#include "ScriptedDialogs.h"
#include "TestSettings.h"
#include "model/Site.h"
#include "state/Store.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/ItemRoles.h"
#include "ui/window/AppWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <memory>

// The whole window on a real Store: isolated settings, the saved sites
// given, and a temporary local folder holding a folder "sub" and the files
// "a.txt" and "b.txt". Scripted dialogs answer Store's questions.
class WindowFixture {
public:
    explicit WindowFixture(const QList<Site>& sites = {}, const QString& selected = {})
    {
        TestSettings::clear();
        QJsonArray array;
        for (const Site& site : sites)
            array.append(site.toJson());
        QSettings settings = TestSettings::settings();
        settings.setValue(QStringLiteral("pelinor.sites"),
                          QJsonDocument(array).toJson(QJsonDocument::Compact));
        if (!selected.isEmpty())
            settings.setValue(QStringLiteral("pelinor.selected"), selected);
        settings.setValue(QStringLiteral("pelinor.localRoot"), m_dir.path());
        settings.sync();
        QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
        for (const char* name : {"a.txt", "b.txt"}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write("pelinor");
        }
        store = std::make_unique<Store>(dialogs);
        window = std::make_unique<AppWindow>(*store);
    }

    // Shows the window and waits until it takes key input.
    bool show()
    {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;

public:
    ScriptedDialogs dialogs;
    std::unique_ptr<Store> store;
    std::unique_ptr<AppWindow> window;
};

// A site as the editor would save it.
inline Site testSite(const QString& id, const QString& name,
                     const QString& host = QStringLiteral("127.0.0.1"), qint64 port = 22)
{
    return Site{id, name, host, port, QStringLiteral("tester"), false, QString()};
}

// The BarButton titled title inside in (null when there is none).
inline BarButton* barButton(const QWidget* in, const QString& title)
{
    const QList<BarButton*> buttons = in->findChildren<BarButton*>();
    for (BarButton* button : buttons) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// The row of view that shows the record with this id, or -1.
inline int rowOf(const QAbstractItemView* view, const QString& id)
{
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(ItemRoles::id).toString() == id)
            return row;
    }
    return -1;
}

// The middle of the row's first cell, in the view's viewport.
inline QPoint rowCentre(const QAbstractItemView* view, int row)
{
    return view->visualRect(view->model()->index(row, 0)).center();
}

// Right-clicks the row through the window, as the platform delivers it, and
// gives the menu that opened (null when none did).
inline QMenu* openRowMenu(const WindowFixture& f, const QAbstractItemView* view, int row)
{
    const QPoint at = view->viewport()->mapTo(f.window.get(), rowCentre(view, row));
    QTest::mouseClick(f.window->windowHandle(), Qt::RightButton, {}, at);
    const bool opened =
        QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
    return opened ? qobject_cast<QMenu*>(QApplication::activePopupWidget()) : nullptr;
}

// Runs the item titled title of the row's menu; false when there is none.
inline bool chooseFromRowMenu(const WindowFixture& f, const QAbstractItemView* view, int row,
                              const QString& title)
{
    QMenu* menu = openRowMenu(f, view, row);
    if (!menu)
        return false;
    const QList<QAction*> actions = menu->actions();
    const auto found = std::find_if(actions.begin(), actions.end(),
                                    [&](const QAction* action) { return action->text() == title; });
    if (found != actions.end())
        (*found)->trigger();
    menu->close();
    return found != actions.end();
}

// The tooltip the view shows over the row's first cell (empty for none).
inline QString rowToolTip(const QAbstractItemView* view, int row)
{
    QToolTip::hideText(); // gone only once its fading is over
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("<an earlier tooltip stayed up>");
    const QPoint at = rowCentre(view, row);
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The row's icon as drawn at 16 by 16.
inline QImage rowIcon(const QAbstractItemView* view, int row)
{
    return view->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
}
