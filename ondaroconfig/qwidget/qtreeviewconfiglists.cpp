/*
 * Implements the behaviour shared by the five configuration tree views and, through one macro,
 * their slots. Each slot casts the view's model with qobject_cast to its own model class, so any
 * other model gives null and the Raw method returns at once. The Raw methods walk every item by
 * starting at the invisible root and calling NextItem until it yields null. Each item's key is
 * read from ConfigListKeyRole as a 32- or 64-bit number. ReStoreExpansion applies what the last
 * StoreExpansion recorded, matching items by key alone.
 */
#include "qtreeviewconfiglists.h"

#include "qmodelconfiglists.h"

#include <QApplication>
#include <QPalette>
#include <QStandardItemModel>

namespace {
// Returns 0 when the role holds nothing convertible at the chosen width, so all such items share
// key 0.
uint64_t keyOf(const QStandardItem *item, bool wide)
{
    bool ok = false;
    const QVariant v = item->data(ConfigListKeyRole);
    const uint64_t key = wide ? v.toULongLong(&ok) : v.toUInt(&ok);
    return ok ? key : 0;
}
}

QTreeViewConfigList::QTreeViewConfigList(QWidget *parent) : QTreeView(parent) {}

void QTreeViewConfigList::Raw_StoreExpansion(QStandardItemModel *model, bool wide)
{
    if (!model)
        return;
    // Replaces the previous record with one key and expanded flag per item, in walk order.
    m_Expansion.clear();
    for (QStandardItem *p = NextItem(model, model->invisibleRootItem()); p; p = NextItem(model, p))
        m_Expansion << qMakePair(keyOf(p, wide), isExpanded(p->index()));
}

void QTreeViewConfigList::Raw_ReStoreExpansion(QStandardItemModel *model, bool wide)
{
    if (!model)
        return;
    // Starts from only the top level expanded, so items without a stored entry end in that state.
    // Stored entries then expand or collapse their items, and keys no longer in the model are
    // skipped.
    collapseAll();
    expandToDepth(0);
    for (const QPair<uint64_t, bool> &e : qAsConst(m_Expansion)) {
        QStandardItem *item = wide ? FindItemById64(model, e.first) : FindItemById(model, uint32_t(e.first));
        if (!item)
            continue;
        if (e.second)
            expand(item->index());
        else
            collapse(item->index());
    }
    // Sorting by the first column ascending comes after the expansion has been applied.
    sortByColumn(0, Qt::AscendingOrder);
}

void QTreeViewConfigList::Raw_SetSelection(QStandardItemModel *model, uint64_t key, bool wide)
{
    if (!model)
        return;
    QStandardItem *found = nullptr;
    // The first item in walk order whose key equals key is taken.
    for (QStandardItem *p = NextItem(model, model->invisibleRootItem()); p && !found; p = NextItem(model, p))
        if (keyOf(p, wide) == key)
            found = p;
    if (!found) {
        clearSelection();
        return;
    }
    const QModelIndex index = found->index();
    // An item already selected is left alone, and the view does not scroll to it.
    if (selectionModel()->isSelected(index))
        return;
    // Adds the item to the selection and makes it current, without clearing other selected rows.
    selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Current);
    scrollTo(index, EnsureVisible);
}

void QTreeViewConfigList::Raw_Search(QStandardItemModel *model, const QString &text, bool allColumns)
{
    if (!model)
        return;
    const QBrush textBrush(QApplication::palette().color(QPalette::Text));
    bool first = true;
    for (QStandardItem *p = NextItem(model, model->invisibleRootItem()); p; p = NextItem(model, p)) {
        bool match = false;
        // An empty text matches nothing, so every item gets the default background and the
        // palette's text colour back.
        if (!text.isEmpty()) {
            if (allColumns) {
                // With allColumns, an item matches when any cell of its row under the same parent
                // contains the text, ignoring case.
                QStandardItem *parent = p->parent() ? p->parent() : model->invisibleRootItem();
                for (int c = 0; c < parent->columnCount() && !match; ++c) {
                    const QStandardItem *cell = parent->child(p->row(), c);
                    match = cell && cell->text().indexOf(text, 0, Qt::CaseInsensitive) >= 0;
                }
            } else {
                match = p->text().indexOf(text, 0, Qt::CaseInsensitive) >= 0;
            }
        }
        if (match) {
            p->setBackground(m_MatchBackground);
            p->setForeground(m_MatchForeground);
            // Only the first match in walk order is scrolled to the top.
            if (first)
                scrollTo(p->index(), PositionAtTop);
            first = false;
        } else {
            p->setBackground(QBrush());
            p->setForeground(textBrush);
        }
    }
}

// Defines the constructor and the four slots of one view; Wide picks 64-bit keys and AllColumns a
// search over whole rows.
#define ONDARO_CONFIG_TREEVIEW_IMPL(Name, Model, KeyType, Wide, AllColumns)                                           \
    Name::Name(QWidget *parent) : QTreeViewConfigList(parent) {}                                                     \
    void Name::StoreExpansion() { Raw_StoreExpansion(qobject_cast<Model *>(model()), Wide); }                        \
    void Name::ReStoreExpansion() { Raw_ReStoreExpansion(qobject_cast<Model *>(model()), Wide); }                    \
    void Name::SetSelection(const KeyType key) { Raw_SetSelection(qobject_cast<Model *>(model()), key, Wide); }      \
    void Name::Search_TextChanged(const QString &text)                                                               \
    {                                                                                                                \
        Raw_Search(qobject_cast<Model *>(model()), text, AllColumns);                                                \
    }

ONDARO_CONFIG_TREEVIEW_IMPL(QTreeViewDeviceSdr, QModelDeviceSdr, unsigned long long, true, true)
ONDARO_CONFIG_TREEVIEW_IMPL(QTreeViewRecordCfg, QModelRecordCfg, unsigned int, false, false)
ONDARO_CONFIG_TREEVIEW_IMPL(QTreeViewEventCfg, QModelEventCfg, unsigned int, false, false)
ONDARO_CONFIG_TREEVIEW_IMPL(QTreeViewAssignedRecord, QModelAssignedRecord, unsigned int, false, true)
ONDARO_CONFIG_TREEVIEW_IMPL(QTreeViewAssignedEvent, QModelAssignedEvent, unsigned int, false, true)
