#pragma once

#include "ui/window/WindowLimits.h"

#include <QWidget>

class QSplitter;
class SiteEditor;
class Store;
class Toast;

// The window's content: the site sidebar beside the detail area (the local
// and remote panes over the transfer section), the toast over the detail
// area, and the site editor sheet while Store asks for it.
class BrowserView final : public QWidget {
    Q_OBJECT

public:
    explicit BrowserView(Store& store, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BrowserView)

    QSplitter* sidebarSplitter() const { return m_split; }
    // The panes above, the transfer section below.
    QSplitter* detailSplitter() const { return m_detail; }
    SiteEditor* siteEditor() const { return m_editor; }
    Toast* toast() const { return m_toast; }

    // The least sizes of the sidebar, the panes and the transfer list, and
    // of the whole (the full ones until set).
    void setLimits(const WindowLimits& limits);
    // At least the limits' content size, and never less than the panes and
    // the sidebar need.
    QSize minimumSizeHint() const override;

    // The splitters' positions, to restore at the next start.
    QByteArray saveSplitters() const;
    void restoreSplitters(const QByteArray& saved);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* detail(Store& store);
    void chainFocus();
    void presentEditor();

    Store& m_store;
    WindowLimits m_limits;
    QWidget* m_sidebar;
    QSplitter* m_split;
    QSplitter* m_panes = nullptr;
    QSplitter* m_detail = nullptr;
    SiteEditor* m_editor;
    Toast* m_toast = nullptr;
    bool m_placed = false; // the sidebar got its starting width
};
