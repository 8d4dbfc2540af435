/*
 * Builds a two-column item model of the document's locations: the first cell of a row holds the
 * name and the location number under Qt::UserRole + 1, the second the recording period from
 * InfoText. UpdateFullList empties the model and adds every location of the document between the
 * expansion-saving signals. UpdateLocation finds a row by its number through a depth-first walk,
 * or appends one at the top level.
 */
#include "qmodellocation.h"

#include <climits>

#include <QDateTime>

#include "ondaroviewerdoc.h"
#include "viewericons.h"

CModelLocation::CModelLocation(COndaroViewerDoc *pclDocument) : QStandardItemModel(nullptr), pclDoc(pclDocument)
{
    clIconLocation = ViewerIcon(113);
    SetHeader();
}

void CModelLocation::SetHeader()
{
    // clear() also drops the header items and columns, so they are set again after it.
    clear();
    setColumnCount(2);
    setHorizontalHeaderItem(0, new QStandardItem(tr("Location")));
    setHorizontalHeaderItem(1, new QStandardItem(tr("Info")));
}

QString CModelLocation::InfoText(int64_t tStart, int64_t tEnd)
{
    // Times beyond QDateTime's milliseconds would overflow in the conversion: no text.
    const bool bDate = tEnd <= INT64_MAX / 1000 && tEnd >= -(INT64_MAX / 1000);
    const QString clstrLast =
        bDate ? QDateTime::fromSecsSinceEpoch(tEnd, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString();
    // A single timestamp, where start equals end, shows only as its creation time.
    if (tStart == tEnd)
        return tr("Created: %1").arg(clstrLast);
    // The span as an unsigned count (tEnd - tStart overflows for stored times at the range's
    // ends); a range stored the wrong way round shows with a minus sign.
    const bool bNegative = tEnd < tStart;
    const uint64_t d = bNegative ? uint64_t(tStart) - uint64_t(tEnd) : uint64_t(tEnd) - uint64_t(tStart);
    // Example: d = 90061 gives 1 day and r = 3661, shown as "1 days, 01:01:01".
    const uint64_t r = d % 86400;
    return tr("%1 days, %2:%3:%4; Last: %5")
        .arg((bNegative ? QStringLiteral("-") : QString()) + QString::number(d / 86400))
        .arg(r / 3600, 2, 10, QLatin1Char('0'))
        .arg((r % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg((r % 3600) % 60, 2, 10, QLatin1Char('0'))
        .arg(clstrLast);
}

QStandardItem *CModelLocation::NextItem(QStandardItem *pclItem)
{
    if (!pclItem)
        return nullptr;
    // Depth-first order: a first child comes before its siblings; otherwise climb until an
    // ancestor has a next sibling.
    if (pclItem->hasChildren())
        return pclItem->child(0, 0);
    QStandardItem *pclRoot = invisibleRootItem();
    for (QStandardItem *pclAt = pclItem; pclAt && pclAt != pclRoot;) {
        QStandardItem *pclParent = pclAt->parent() ? pclAt->parent() : pclRoot;
        if (pclAt->row() + 1 < pclParent->rowCount())
            return pclParent->child(pclAt->row() + 1, 0);
        pclAt = pclParent;
    }
    return nullptr;
}

QStandardItem *CModelLocation::FindLocationItem(uint ulNumber)
{
    // Starting from the root visits every first-column item; the first matching number wins, so a
    // duplicate number hides later rows.
    for (QStandardItem *pclItem = NextItem(invisibleRootItem()); pclItem; pclItem = NextItem(pclItem)) {
        bool bOk = false;
        const uint ulKey = pclItem->data(Qt::UserRole + 1).toUInt(&bOk);
        if (bOk && ulKey == ulNumber)
            return pclItem;
    }
    return nullptr;
}

void CModelLocation::UpdateFullList()
{
    emit StoreExpansion();
    SetHeader();
    if (!pclDoc)
        return;
    QList<StructLocationList> clList = pclDoc->LocationList_Get();
    // Each entry is copied into stEntry because UpdateLocation takes a non-const pointer.
    for (StructLocationList stEntry : clList)
        UpdateLocation(&stEntry);
    emit ReStoreExpansion();
    emit resizeColumnToContents(0);
    emit resizeColumnToContents(1);
}

void CModelLocation::UpdateLocation(StructLocationList *const pstLocation)
{
    if (!pstLocation)
        return;
    QStandardItem *pclItem = FindLocationItem(pstLocation->LocationNr);
    // A new location gets a row appended at the top level, with an empty info cell filled below.
    if (!pclItem) {
        pclItem = new QStandardItem();
        pclItem->setData(uint(pstLocation->LocationNr), Qt::UserRole + 1);
        pclItem->setEditable(false);
        if (!clIconLocation.isNull())
            pclItem->setIcon(clIconLocation);
        QStandardItem *pclInfo = new QStandardItem();
        pclInfo->setEditable(false);
        appendRow({pclItem, pclInfo});
    }
    pclItem->setText(pstLocation->LocationName);
    // The info cell is looked up beside the item in its parent's row and created when missing.
    QStandardItem *pclParent = pclItem->parent() ? pclItem->parent() : invisibleRootItem();
    QStandardItem *pclInfo = pclParent->child(pclItem->row(), 1);
    if (!pclInfo) {
        pclInfo = new QStandardItem();
        pclInfo->setEditable(false);
        pclParent->setChild(pclItem->row(), 1, pclInfo);
    }
    pclInfo->setText(InfoText(pstLocation->LocationDataStart, pstLocation->LocationDataEnd));
}
