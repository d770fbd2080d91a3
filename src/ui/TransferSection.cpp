/*
 * Builds the panel with a status line over the transfer list and keeps it in step with Store. The
 * constructor fills the model from the jobs the store already has, then connects to the store's
 * signals for what comes later. redraw reads the status, the busy flag and whether there are jobs
 * afresh from the store, so it can be called at any time after construction.
 */
#include "ui/TransferSection.h"

#include "state/Store.h"
#include "ui/PathLabel.h"
#include "ui/Spinner.h"
#include "ui/Theme.h"
#include "ui/TransferDelegate.h"
#include "ui/TransferListModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>

namespace {

// The label has no parent yet; it gets one through the layout it is added to.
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
      m_empty(label(QStringLiteral("还没有传输任务"), Theme::meta(), Theme::muted())), m_list(new QListView),
      m_model(new TransferListModel(this))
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
    // Takes the spare width, so the title, status and spinner stay together at the left.
    header->addStretch(1);

    m_empty->setContentsMargins(12, 0, 12, 12);

    m_model->setJobs(store.transfers());
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is also made its parent.
    m_list->setItemDelegate(new TransferDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // 150 high to start with; dragging the divider above gives it more.
    m_list->setMinimumHeight(150);
    QPalette listPalette = m_list->palette();
    // The list fills its background with Base; this matches it to the panel around it.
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
        // Relies on Store having put the new job at the front before it signals.
        m_model->addJob(m_store.transfers().first());
        redraw();
    });
    // The row is an index into Store::transfers() at the moment of the signal, so the model must
    // hold the same jobs in the same order.
    QObject::connect(&store, &Store::transferChanged, this,
                     [this](int row) { m_model->changeJob(row, m_store.transfers().at(row)); });
    // Comes after the layout has given the widgets a parent: showing the list or the label without
    // one would open it as a window of its own.
    redraw();
}

void TransferSection::redraw()
{
    m_status->setText(m_store.status());
    m_spinner->setVisible(m_store.busy());
    // The hint and the list take turns: one is shown exactly when the other is hidden.
    const bool none = m_store.transfers().isEmpty();
    m_empty->setVisible(none);
    m_list->setVisible(!none);
}
