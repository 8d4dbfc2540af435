/*
 * Tree view over the device model. Each slot first casts the view's model to QModelDevices and
 * returns without effect when the model is of another type or missing. StoreExpansion walks the
 * items from the first one through NextItem and records each device number with its expanded
 * state. ReStoreExpansion replays that list by device number, so StoreExpansion must run before
 * the model is rebuilt. SetSelection and Search_TextChanged find rows by device number or by cell
 * text, then select or colour them.
 */
#include "qtreeviewdevice.h"

#include "qmodeldevices.h"

#include <QGuiApplication>
#include <QPalette>

QTreeViewDevice::QTreeViewDevice(QOndaroStewardDoc *pclDoc, const QBrush &clMatchBackground, const QBrush &clMatchText,
                                 bool bSortingEnabled, QWidget *parent)
    : QTreeView(parent), m_pclDoc(pclDoc), m_clMatchBackground(clMatchBackground), m_clMatchText(clMatchText)
{
    setSortingEnabled(bSortingEnabled);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setRootIsDecorated(false);
}

QModelDevices *QTreeViewDevice::devices() const
{
    return qobject_cast<QModelDevices *>(model());
}

void QTreeViewDevice::StoreExpansion()
{
    QModelDevices *m = devices();
    if (!m)
        return;
    m_lstExpansion.clear();
    for (QStandardItem *it = m->item(0, 0); it; it = m->NextItem(it))
        m_lstExpansion.append({QModelDevices::DeviceNrOf(it), isExpanded(it->index())});
}

void QTreeViewDevice::ReStoreExpansion()
{
    QModelDevices *m = devices();
    if (!m)
        return;
    collapseAll();
    // Expanding depth 0 first opens every top-level row, so devices with no stored entry come up
    // open; stored entries then override by device number, and entries whose device is gone are
    // skipped.
    expandToDepth(0);
    for (const StructDeviceExpansion &e : qAsConst(m_lstExpansion))
        if (QStandardItem *it = m->FindDevice(e.ulDeviceNr))
            setExpanded(it->index(), e.bExpanded);
    sortByColumn(0, Qt::AscendingOrder);
}

void QTreeViewDevice::SetSelection(const unsigned int ulMagic)
{
    QModelDevices *m = devices();
    if (!m || !selectionModel())
        return;
    QStandardItem *it = m->FindDevice(ulMagic);
    // A number the model does not hold clears the selection rather than leaving an earlier row
    // marked.
    if (!it) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = it->index();
    // An already selected row returns early, so repeated calls with the same number do not
    // reselect or scroll.
    if (selectionModel()->isSelected(index))
        return;
    selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current | QItemSelectionModel::Rows);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void QTreeViewDevice::Search_TextChanged(const QString &text)
{
    QModelDevices *m = devices();
    if (!m)
        return;
    const QBrush plain(QGuiApplication::palette().color(QPalette::Text));
    bool first = true;
    for (QStandardItem *it = m->item(0, 0); it; it = m->NextItem(it)) {
        bool match = false;
        // Empty text matches nothing, so clearing the search resets every row to the plain palette
        // colours.
        if (!text.isEmpty()) {
            // Top-level items have no parent item, so their sibling cells are read through the
            // invisible root; a row matches when any of its cells contains the text, ignoring
            // case.
            const QStandardItem *parent = it->parent() ? it->parent() : m->invisibleRootItem();
            for (int c = 0; c < parent->columnCount() && !match; ++c) {
                const QStandardItem *cell = parent->child(it->row(), c);
                match = cell && cell->text().contains(text, Qt::CaseInsensitive);
            }
        }
        if (match) {
            it->setBackground(m_clMatchBackground);
            it->setForeground(m_clMatchText);
            // Only the first match scrolls to the top; later matches are coloured without moving
            // the view.
            if (first)
                scrollTo(it->index(), QAbstractItemView::PositionAtTop);
            first = false;
        } else {
            it->setBackground(QBrush());
            it->setForeground(plain);
        }
    }
}
