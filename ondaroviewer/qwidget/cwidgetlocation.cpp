/*
 * Puts the location model into a tree view inside a layout that only sets margins, and wires the
 * model's and the document's signals to that view. Expansion survives a refill of the model as a
 * list of location numbers with expanded flags: StoreExpansion records the list and
 * ReStoreExpansion looks each number up again. Each tree walk moves item by item with the model's
 * NextItem, starting at the invisible root and ending when it returns null.
 */
#include "cwidgetlocation.h"

#include <QApplication>
#include <QVBoxLayout>

#include "ondaroviewer/ondaroviewerdoc.h"
#include "ondaroviewer/qmodellocation.h"

CTreeViewLocation::CTreeViewLocation(COndaroViewerDoc *pclDocument)
    : QTreeView(nullptr), pclDoc(pclDocument), clBrushMatchBackground(Qt::darkBlue, Qt::SolidPattern),
      clBrushMatchText(Qt::white, Qt::SolidPattern)
{
}

void CTreeViewLocation::StoreExpansion()
{
    CModelLocation *pclModel = qobject_cast<CModelLocation *>(model());
    if (!pclModel)
        return;
    // An item whose UserRole + 1 is not an unsigned number is recorded with number 0.
    clListExpansion.clear();
    for (QStandardItem *pclItem = pclModel->NextItem(pclModel->invisibleRootItem()); pclItem;
         pclItem = pclModel->NextItem(pclItem)) {
        bool bOk = false;
        const uint ulNumber = pclItem->data(Qt::UserRole + 1).toUInt(&bOk);
        clListExpansion.append({bOk ? ulNumber : 0u, isExpanded(pclItem->index())});
    }
}

void CTreeViewLocation::ReStoreExpansion()
{
    CModelLocation *pclModel = qobject_cast<CModelLocation *>(model());
    if (!pclModel)
        return;
    // Starts from a known state, with everything collapsed and only the top level open. The stored
    // flags then override this per location, and locations no longer in the model are skipped.
    collapseAll();
    expandToDepth(0);
    for (const StructExpansion &stEntry : qAsConst(clListExpansion)) {
        QStandardItem *pclItem = pclModel->FindLocationItem(stEntry.LocationNr);
        if (pclItem)
            setExpanded(pclItem->index(), stEntry.bExpanded);
    }
    sortByColumn(0, Qt::AscendingOrder);
}

void CTreeViewLocation::SetSelection(const unsigned int ulMagic)
{
    CModelLocation *pclModel = qobject_cast<CModelLocation *>(model());
    if (!pclModel)
        return;
    for (QStandardItem *pclItem = pclModel->NextItem(pclModel->invisibleRootItem()); pclItem;
         pclItem = pclModel->NextItem(pclItem)) {
        bool bOk = false;
        // Only the first item carrying ulMagic counts. If that match is already selected it is
        // left alone and the view does not scroll.
        if (pclItem->data(Qt::UserRole + 1).toUInt(&bOk) != ulMagic || !bOk)
            continue;
        const QModelIndex clIndex = pclItem->index();
        if (!selectionModel()->isSelected(clIndex)) {
            selectionModel()->select(clIndex, QItemSelectionModel::Select | QItemSelectionModel::Current);
            scrollTo(clIndex, EnsureVisible);
        }
        return;
    }
    // No item carries the number, so any earlier selection is dropped.
    clearSelection();
}

void CTreeViewLocation::Search_TextChanged(const QString &text)
{
    CModelLocation *pclModel = qobject_cast<CModelLocation *>(model());
    if (!pclModel)
        return;
    const QBrush clNormalText(QApplication::palette().color(QPalette::Text), Qt::SolidPattern);
    bool bScrolled = false;
    for (QStandardItem *pclItem = pclModel->NextItem(pclModel->invisibleRootItem()); pclItem;
         pclItem = pclModel->NextItem(pclItem)) {
        // An empty text matches nothing, so every item takes the reset branch below and loses its
        // marking.
        if (!text.isEmpty() && pclItem->text().contains(text, Qt::CaseInsensitive)) {
            pclItem->setBackground(clBrushMatchBackground);
            pclItem->setForeground(clBrushMatchText);
            // Only the first match in walk order is scrolled to the top; later matches are marked
            // but not scrolled to.
            if (!bScrolled) {
                scrollTo(pclItem->index(), PositionAtTop);
                bScrolled = true;
            }
        } else {
            pclItem->setBackground(QBrush());
            pclItem->setForeground(clNormalText);
        }
    }
}

CWidgetLocation::CWidgetLocation(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument)
    : QWidget(nullptr, flags), pclDoc(pclDocument)
{
    // The widget is built without a parent, whatever pclParent is.
    Q_UNUSED(pclParent)
    pclView = new CTreeViewLocation(pclDoc);
    // Without a document or a model the view stays empty and no signal is connected.
    CModelLocation *pclModel = pclDoc ? pclDoc->ModelLocation_Get() : nullptr;
    if (pclModel) {
        pclView->setModel(pclModel);
        connect(pclModel, &CModelLocation::expandAll, pclView, &QTreeView::expandAll);
        connect(pclModel, &CModelLocation::collapseAll, pclView, &QTreeView::collapseAll);
        connect(pclModel, &CModelLocation::expand, pclView, &QTreeView::expand);
        connect(pclModel, &CModelLocation::resizeColumnToContents, pclView, &QTreeView::resizeColumnToContents);
        connect(pclModel, &CModelLocation::StoreExpansion, pclView, &CTreeViewLocation::StoreExpansion);
        connect(pclModel, &CModelLocation::ReStoreExpansion, pclView, &CTreeViewLocation::ReStoreExpansion);
        connect(pclDoc, &COndaroViewerDoc::Location_SetSelection, pclView, &CTreeViewLocation::SetSelection);
    }
    pclLayout = new QVBoxLayout;
    pclLayout->setContentsMargins(3, 0, 0, 5);
    pclLayout->addWidget(pclView);
    setLayout(pclLayout);
    // This is connected only after setModel, because setModel gives the view the selection model
    // it uses from then on.
    if (pclModel)
        connect(pclView->selectionModel(), &QItemSelectionModel::currentChanged, pclDoc,
                QOverload<const QModelIndex &, const QModelIndex &>::of(&COndaroViewerDoc::Location_NewSelected));
}
