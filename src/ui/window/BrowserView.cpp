#include "ui/window/BrowserView.h"

#include "state/Store.h"
#include "ui/panes/FilePane.h"
#include "ui/panes/LocalPane.h"
#include "ui/panes/RemotePane.h"
#include "ui/sites/SiteEditor.h"
#include "ui/sites/SiteList.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferList.h"
#include "ui/transfers/TransferSection.h"
#include "ui/widgets/EqualHeights.h"
#include "ui/widgets/Toast.h"

#include <QDataStream>
#include <QHBoxLayout>
#include <QIODevice>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

constexpr int sidebarMax = 340;

QSplitter* splitter(Qt::Orientation orientation, QWidget* first, QWidget* second)
{
    auto* split = new QSplitter(orientation);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->addWidget(first);
    split->addWidget(second);
    // The handle is the one-pixel divider line between the two sides.
    Theme::fill(split->handle(1), Theme::line());
    return split;
}

} // namespace

BrowserView::BrowserView(Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_sidebar(new SiteList(store))
{
    setFont(Theme::body());
    m_sidebar->setMaximumWidth(sidebarMax);

    m_split = splitter(Qt::Horizontal, m_sidebar, detail(store));
    // A wider window widens the detail; the sidebar keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_split);

    m_editor = new SiteEditor(store, this);
    QObject::connect(&store, &Store::showSiteEditorChanged, this, &BrowserView::presentEditor);
    presentEditor();
    chainFocus();
    setLimits(m_limits);
}

QWidget* BrowserView::detail(Store& store)
{
    auto* area = new QWidget;
    Theme::fill(area, Theme::bg());
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_panes = splitter(Qt::Horizontal, new LocalPane(store), new RemotePane(store));
    m_panes->setSizes({1, 1}); // half each to start with, and of any room a wider window adds
    m_panes->setStretchFactor(0, 1);
    m_panes->setStretchFactor(1, 1);
    // The transfer section lies under a divider the user can drag to give
    // the list more room; a taller window gives the room to the panes.
    m_detail = splitter(Qt::Vertical, m_panes, new TransferSection(store));
    m_detail->setStretchFactor(0, 1);
    m_detail->setStretchFactor(1, 0);
    layout->addWidget(m_detail, 1);

    // The tables start level whichever header is taller (one whose buttons
    // wrap at a narrow width).
    EqualHeights::install({m_panes->findChild<LocalPane*>()->findChild<FilePane*>()->header(),
                           m_panes->findChild<RemotePane*>()->findChild<FilePane*>()->header()});
    m_toast = new Toast(store, area);
    return area;
}

void BrowserView::chainFocus()
{
    // Tab goes through the controls in reading order: the site list and its
    // button, then each pane's buttons followed by its table, then the
    // transfer section's button and its list.
    QList<QWidget*> chain = findChild<SiteList*>()->focusChain();
    chain += findChild<LocalPane*>()->findChild<FilePane*>()->focusChain();
    chain += findChild<RemotePane*>()->findChild<FilePane*>()->focusChain();
    chain += findChild<TransferSection*>()->focusChain();
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void BrowserView::setLimits(const WindowLimits& limits)
{
    m_limits = limits;
    m_sidebar->setMinimumWidth(limits.sidebar);
    m_panes->widget(0)->setMinimumSize(limits.pane);
    m_panes->widget(1)->setMinimumSize(limits.pane);
    // Its least height is also the height it starts at once it shows;
    // dragging the divider above gives it more.
    m_detail->widget(1)->findChild<TransferList*>()->setMinimumHeight(limits.transferList);
    // Measured again now rather than once the posted layout requests come
    // in, so that the window can be sized to its new minimum at once.
    for (QSplitter* split : {m_panes, m_detail, m_split})
        split->refresh();
    updateGeometry();
}

QSize BrowserView::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(m_limits.content);
}

QByteArray BrowserView::saveSplitters() const
{
    QByteArray saved;
    QDataStream out(&saved, QIODevice::WriteOnly);
    out << m_split->saveState() << m_panes->saveState() << m_detail->saveState();
    return saved;
}

void BrowserView::restoreSplitters(const QByteArray& saved)
{
    QDataStream in(saved);
    QByteArray sidebar, panes, transfers;
    in >> sidebar >> panes >> transfers;
    if (in.status() != QDataStream::Ok)
        return;
    if (m_split->restoreState(sidebar))
        m_placed = true;
    m_panes->restoreState(panes);
    m_detail->restoreState(transfers);
}

void BrowserView::showEvent(QShowEvent*)
{
    // The splitters would share the first size by size hints; the sidebar
    // starts at its ideal width instead, and the transfer section as low as
    // it can be (its list at its least height once it shows).
    if (m_placed)
        return;
    m_placed = true;
    const int sidebar = m_limits.sidebarStart;
    m_split->setSizes({sidebar, std::max(0, width() - sidebar - m_split->handleWidth())});
    m_detail->setSizes({height(), 0});
}

void BrowserView::presentEditor()
{
    if (m_store.showSiteEditor())
        m_editor->open();
    else
        m_editor->hide();
}
