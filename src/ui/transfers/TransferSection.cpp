/*
 * Shows Store's transfers and hands the user's actions back to it. Jobs go from Store into m_model
 * and through m_filtered to m_list; cancelling, continuing, retrying and clearing call Store, and
 * the model follows from Store's signals. The rows in those signals count in Store's full list, so
 * they are used on m_model and not on the filtered rows. Store is held by reference and has to
 * outlive this widget.
 */
#include "ui/transfers/TransferSection.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/transfers/TransferDelegate.h"
#include "ui/transfers/TransferFilterBar.h"
#include "ui/transfers/TransferFilterModel.h"
#include "ui/transfers/TransferList.h"
#include "ui/transfers/TransferListModel.h"
#include "ui/widgets/BarButton.h"
#include "ui/widgets/ItemRoles.h"
#include "ui/widgets/PathLabel.h"
#include "ui/widgets/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The label has no parent yet; it gets one when the layout that holds it is installed on the
// section.
QLabel* label(const QString& text, const QFont& font, const QColor& colour)
{
    auto* l = new QLabel(text);
    l->setFont(font);
    Theme::setTextColour(l, colour);
    return l;
}

} // namespace

TransferSection::TransferSection(Store& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_status(new PathLabel(Qt::ElideRight)), m_spinner(new Spinner),
      m_summary(label(QString(), Theme::meta(), Theme::muted())),
      m_clear(new BarButton(QStringLiteral("清除已完成"), BarButton::Role::none, false,
                            [&store] { store.clearCompleted(); })),
      m_empty(label(QStringLiteral("还没有传输任务"), Theme::meta(), Theme::muted())),
      m_filterBar(new TransferFilterBar), m_list(new TransferList), m_model(new TransferListModel(this)),
      m_filtered(new TransferFilterModel(this))
{
    Theme::fill(this, Theme::raised());
    // One line whatever the status says: a long error is elided at its end
    // (whole in the tooltip) instead of wrapping and pushing the panes up.
    m_status->setFont(Theme::meta());
    Theme::setTextColour(m_status, Theme::muted());
    m_status->setText(store.status());
    m_spinner->setToolTip(QStringLiteral("正在处理"));

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 0);
    header->setSpacing(10);
    header->addWidget(label(QStringLiteral("传输"), Theme::bodyStrong(), Theme::text()), 0, Qt::AlignVCenter);
    header->addWidget(m_status, 0, Qt::AlignVCenter);
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_summary, 0, Qt::AlignVCenter);
    header->addWidget(m_filterBar, 0, Qt::AlignVCenter);
    header->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_empty->setContentsMargins(12, 0, 12, 12);

    m_model->setJobs(store.transfers());
    showSiteNames();
    // The filter model is given its source and the list its model before showFilter runs, since
    // showFilter reads the list's current index and may place the cursor.
    m_filtered->setSourceModel(m_model);
    m_list->setModel(m_filtered);
    showFilter(m_filterBar->filter());
    // setItemDelegate does not take ownership, so the delegate is made a child of the list and
    // goes with it.
    auto* delegate = new TransferDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, Theme::raised());
    m_list->setPalette(listPalette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(header);
    layout->addWidget(m_empty);
    layout->addWidget(m_list);

    QObject::connect(&store, &Store::statusChanged, this, &TransferSection::redraw);
    QObject::connect(&store, &Store::busyChanged, this, &TransferSection::redraw);
    // Store names the job that changed: only that row is updated.
    QObject::connect(&store, &Store::transferAdded, this, [this] {
        // Reads the first job, so Store must have put the new one at the front before it emits.
        // addJob also inserts at row 0, which keeps the row numbers of both lists the same.
        m_model->addJob(m_store.transfers().first());
        redraw();
    });
    QObject::connect(&store, &Store::transferChanged, this, [this](int row) {
        // The same row number serves both lists: a job at row 3 in Store is at row 3 in m_model,
        // even if the filter shows it as the first row.
        m_model->changeJob(row, m_store.transfers().at(row));
        if (m_store.transfers().at(row).state == TransferState::done)
            m_clear->setEnabled(true);
    });
    QObject::connect(&store, &Store::transferRemoved, this, [this](int row) {
        // The row number alone drops the job from the model. redraw follows because the list may
        // now be empty, and recheckClear because the last done job may have gone.
        m_model->removeJob(row);
        redraw();
        recheckClear();
    });
    QObject::connect(&store, &Store::transferSummaryChanged, this,
                     [this] { m_summary->setText(m_store.transferSummary()); });
    QObject::connect(&store, &Store::sitesChanged, this, &TransferSection::showSiteNames);
    QObject::connect(m_filterBar, &TransferFilterBar::filterChanged, this, &TransferSection::showFilter);
    QObject::connect(delegate, &TransferDelegate::cancelClicked, &store, &Store::cancelTransfer);
    QObject::connect(m_list, &TransferList::cancelRequested, &store, &Store::cancelTransfer);
    QObject::connect(m_list, &QWidget::customContextMenuRequested, this, &TransferSection::showMenu);
    m_summary->setText(store.transferSummary());
    // Run once the layouts have given the widgets their parent: showing a widget without one would
    // open it as a window of its own.
    redraw();
    recheckClear();
}

QList<QWidget*> TransferSection::focusChain() const
{
    return {m_filterBar, m_clear, m_list};
}

void TransferSection::redraw()
{
    m_status->setText(m_store.status());
    m_spinner->setVisible(m_store.busy());
    const bool none = m_store.transfers().isEmpty();
    m_empty->setVisible(none);
    m_list->setVisible(!none);
    m_filterBar->setVisible(!none);
    m_clear->setVisible(!none);
}

void TransferSection::showFilter(TransferFilter filter)
{
    // The cursor stays on its job while the filter shows it, else it goes to
    // the first row; nothing is ever selected.
    const QString current = m_list->currentIndex().data(ItemRoles::id).toString();
    // The id is read before this call, because filtering can remove the current row and move the
    // cursor. An empty id means there was no current job, and the cursor is then left alone.
    m_filtered->setFilter(filter);
    if (!current.isEmpty())
        m_list->placeCursor(current);
    m_list->setEmptyText(QStringLiteral("没有%1的任务").arg(TransferFilterBar::title(filter)));
}

void TransferSection::showSiteNames()
{
    // Built anew from all sites, so a removed site's name goes too; the model ignores a table
    // equal to the one it has.
    QHash<QString, QString> names;
    for (const Site& site : m_store.sites())
        names.insert(site.id, site.displayName());
    m_model->setSiteNames(names);
}

void TransferSection::recheckClear()
{
    const QList<TransferJob>& jobs = m_store.transfers();
    m_clear->setEnabled(std::any_of(jobs.cbegin(), jobs.cend(),
                                    [](const TransferJob& job) { return job.state == TransferState::done; }));
}

void TransferSection::showMenu(const QPoint& pos)
{
    // pos is in the viewport's coordinates, as indexAt expects. Below the last row the index is
    // invalid and the id empty, but the menu still opens, so clearing can be reached from there.
    const QModelIndex row = m_list->indexAt(pos);
    const QString id = row.data(ItemRoles::id).toString();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions keep a copy of the id, not the row: popup returns at once, and rows can shift or
    // go while the menu is open.
    QAction* cancel =
        menu->addAction(QStringLiteral("取消"), this, [this, id] { m_store.cancelTransfer(id); });
    // A paused copy goes on on its own row; any other is tried again as a new job.
    const bool paused =
        row.data(TransferListModel::phaseRole).value<TransferPhase>() == TransferPhase::paused;
    QAction* again =
        paused ? menu->addAction(QStringLiteral("继续"), this, [this, id] { m_store.continueTransfer(id); })
               : menu->addAction(QStringLiteral("重试"), this, [this, id] { m_store.retryTransfer(id); });
    menu->addSeparator();
    QAction* clear =
        menu->addAction(QStringLiteral("清除已完成"), this, [this] { m_store.clearCompleted(); });
    cancel->setEnabled(m_store.canCancel(id));
    again->setEnabled(paused ? m_store.canContinue(id) : m_store.canRetry(id));
    // A changed job can only enable the button, so its state is worked out again before the menu
    // entry copies it.
    recheckClear();
    clear->setEnabled(m_clear->isEnabled());
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}
