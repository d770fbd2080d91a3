/*
 * Lays out the window's content: the site list on the left, and on the right the two file panes
 * above the transfer section, with a toast over them. The constructor builds the tree once and
 * hands the same Store to each part. After that two things are handled here: the first show places
 * the sidebar's divider, and showSiteEditorChanged opens or hides the editor.
 */
#include "ui/BrowserView.h"

#include "state/Store.h"
#include "ui/LocalPane.h"
#include "ui/RemotePane.h"
#include "ui/SiteEditor.h"
#include "ui/SiteList.h"
#include "ui/Theme.h"
#include "ui/Toast.h"
#include "ui/TransferSection.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int sidebarMin = 220;
constexpr int sidebarIdeal = 260;
constexpr int sidebarMax = 340;

QSplitter* splitter(QWidget* first, QWidget* second)
{
    // Has no parent yet: the layout it is added to gives it one. It takes over both widgets in
    // turn, and handle(1), between them, exists only once the second is added.
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->addWidget(first);
    split->addWidget(second);
    // The handle is the one-pixel divider line between the two sides.
    Theme::fill(split->handle(1), Theme::line());
    return split;
}

} // namespace

BrowserView::BrowserView(Store& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setFont(Theme::body());
    auto* sidebar = new SiteList(store);
    sidebar->setMinimumWidth(sidebarMin);
    sidebar->setMaximumWidth(sidebarMax);

    m_split = splitter(sidebar, detail(store));
    // A wider window widens the detail; the sidebar keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    m_editor = new SiteEditor(store, this);
    QObject::connect(&store, &Store::showSiteEditorChanged, this, &BrowserView::presentEditor);
    // The signal tells of changes only, so a request already set in Store is picked up here.
    presentEditor();
}

QWidget* BrowserView::detail(Store& store)
{
    auto* area = new QWidget;
    Theme::fill(area, Theme::bg());
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    Theme::fill(divider, Theme::line());

    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSplitter* panes = splitter(new LocalPane(store), new RemotePane(store));
    // QSplitter shares its real width in proportion to these numbers, so equal values mean equal
    // halves, within the panes' minimum widths.
    panes->setSizes({1, 1}); // half each to start with
    layout->addWidget(panes, 1);
    layout->addWidget(divider);
    layout->addWidget(new TransferSection(store));

    // Kept out of the layout, so it takes no room from the panes. It is created after its siblings
    // and therefore stacks above them.
    m_toast = new Toast(store, area);
    return area;
}

void BrowserView::showEvent(QShowEvent*)
{
    // The splitter would share the first width by size hints; the sidebar
    // starts at its ideal width instead.
    if (m_placed)
        return;
    // Show events come again whenever the widget is shown anew; the flag keeps a divider the user
    // has dragged where it is.
    m_placed = true;
    // At a width of 1280 this gives 260 and 1280 - 260 - 1 = 1019. Below 261 the second size is
    // held at 0 rather than going negative.
    m_split->setSizes({sidebarIdeal, std::max(0, width() - sidebarIdeal - m_split->handleWidth())});
}

void BrowserView::presentEditor()
{
    if (m_store.showSiteEditor())
        m_editor->open();
    else
        m_editor->hide();
}
