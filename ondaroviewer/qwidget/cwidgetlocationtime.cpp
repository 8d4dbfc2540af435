/*
 * Holds the time tree view of the selected location together with its search tool bar. The view
 * keeps expansion across refills as entries of level, UTC seconds and expanded flag, and turns
 * level and time back into items through the model's FindItem. The tool bar has numbered controls
 * 0 to 12, each number stored in its action's data; the shared step slots read it through
 * SenderNumber to pick a table entry. Searches by type start from the row GetSearchStart builds
 * for the record chosen in combo 3, and any error text is shown through the document's prompt.
 */
#include "cwidgetlocationtime.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QToolBar>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "ondaroviewer/ondaroviewerdoc.h"
#include "ondaroviewer/qmodellocationtime.h"
#include "prompt.h"

CTreeViewLocationTime::CTreeViewLocationTime(COndaroViewerDoc *pclDocument) : QTreeView(nullptr), pclDoc(pclDocument) {}

void CTreeViewLocationTime::StoreExpansion()
{
    CModelLocationTime *pclModel = qobject_cast<CModelLocationTime *>(model());
    if (!pclModel)
        return;
    clListExpansion.clear();
    // Every item is stored, including those whose UserRole + 1 is negative; ReStoreExpansion skips
    // those again.
    for (QStandardItem *pclItem = pclModel->NextItem(pclModel->invisibleRootItem(), false); pclItem;
         pclItem = pclModel->NextItem(pclItem, false))
        clListExpansion.append({pclItem->data(Qt::UserRole + 1).toInt(),
                                pclItem->data(Qt::UserRole).toDateTime().toSecsSinceEpoch(),
                                isExpanded(pclItem->index())});
}

void CTreeViewLocationTime::ReStoreExpansion()
{
    CModelLocationTime *pclModel = qobject_cast<CModelLocationTime *>(model());
    if (!pclModel)
        return;
    collapseAll();
    expandToDepth(0);
    for (const StructExpansion &stEntry : qAsConst(clListExpansion)) {
        // Only non-negative keys are levels that FindItem is given; other entries are ignored.
        if (stEntry.lKey < 0)
            continue;
        // Times are stored as seconds and rebuilt in UTC, the time base of the tree.
        QStandardItem *pclItem =
            pclModel->FindItem(QDateTime::fromSecsSinceEpoch(stEntry.tTime, Qt::UTC), uint(stEntry.lKey));
        if (pclItem)
            setExpanded(pclItem->index(), stEntry.bExpanded);
    }
    sortByColumn(0, Qt::AscendingOrder);
}

void CTreeViewLocationTime::SelectItem(const QModelIndex &index, const int lHint)
{
    // An item that is already selected is not made current again, so this call does not raise
    // currentChanged, which is wired to the document. The scroll still happens.
    if (!selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // lHint is a QAbstractItemView::ScrollHint value, passed as an int through the model's
    // SelectItem signal.
    scrollTo(index, ScrollHint(lHint));
}

void CTreeViewLocationTime::SetSelection(const QDateTime &clDateTime, const int eType)
{
    CModelLocationTime *pclModel = qobject_cast<CModelLocationTime *>(model());
    // A negative type stands for no tree level and selects nothing.
    if (!pclModel || eType < 0)
        return;
    // The tree is keyed by UTC, so the time is converted before the lookup.
    QStandardItem *pclItem = pclModel->FindItem(clDateTime.toUTC(), uint(eType));
    if (pclItem)
        SelectItem(pclItem->index(), EnsureVisible);
}

void CTreeViewLocationTime::LatestRealTimeMeasurement(const QDateTime &clDateTime)
{
    CModelLocationTime *pclModel = qobject_cast<CModelLocationTime *>(model());
    if (!pclModel)
        return;
    const QDateTime t = clDateTime.toUTC();
    // Walks down from the year level. At the first level with no item for this time, that item is
    // created and the walk ends. Example: if year, month and day exist and the day already has
    // hours, a measurement in a new hour creates the level 3 item.
    for (uint ulLevel = 0; ulLevel <= 5; ++ulLevel) {
        QStandardItem *pclItem = pclModel->FindItem(t, ulLevel);
        if (!pclItem) {
            pclModel->FindLevelItem(t, ulLevel, true);
            return;
        }
        // An item with no children that is also collapsed shows the level below was never filled,
        // so nothing is added under it.
        if (!pclItem->hasChildren() && !isExpanded(pclItem->index()))
            return;
    }
}

CWidgetLocationTime::CWidgetLocationTime(QWidget *pclParent, Qt::WindowFlags flags, COndaroViewerDoc *pclDocument)
    : QWidget(nullptr, flags), pclDoc(pclDocument)
{
    // The widget is built without a parent, whatever pclParent is.
    Q_UNUSED(pclParent)
    pclView = new CTreeViewLocationTime(pclDoc);
    CModelLocationTime *pclModel = pclDoc ? pclDoc->ModelLocationTime_Get() : nullptr;
    if (pclModel) {
        pclView->setModel(pclModel);
        connect(pclModel, &CModelLocationTime::expandAll, pclView, &QTreeView::expandAll);
        connect(pclModel, &CModelLocationTime::collapseAll, pclView, &QTreeView::collapseAll);
        connect(pclModel, &CModelLocationTime::expand, pclView, &QTreeView::expand);
        connect(pclModel, &CModelLocationTime::resizeColumnToContents, pclView, &QTreeView::resizeColumnToContents);
        connect(pclModel, &CModelLocationTime::StoreExpansion, pclView, &CTreeViewLocationTime::StoreExpansion);
        connect(pclModel, &CModelLocationTime::ReStoreExpansion, pclView, &CTreeViewLocationTime::ReStoreExpansion);
        connect(pclModel, &CModelLocationTime::SelectItem, pclView, &CTreeViewLocationTime::SelectItem);
        connect(pclModel, &CModelLocationTime::ViewMeasurement, pclDoc,
                QOverload<const StructSqlMeasureItemNoBlob *>::of(&COndaroViewerDoc::LocationTime_ViewMeasurement));
        connect(pclDoc, &COndaroViewerDoc::LocationTime_resizeColumnToContents, pclView,
                &QTreeView::resizeColumnToContents);
        connect(pclDoc, &COndaroViewerDoc::LocationTime_LatestRealTimeMeasurement, pclView,
                &CTreeViewLocationTime::LatestRealTimeMeasurement);
        connect(pclDoc, &COndaroViewerDoc::LocationTime_SetSelection, pclView, &CTreeViewLocationTime::SetSelection);
    }
    pclLayout = new QVBoxLayout;
    pclLayout->setContentsMargins(3, 0, 0, 5);
    pclLayout->addWidget(pclView);
    setLayout(pclLayout);
    // This is connected after setModel, so it attaches to the selection model the view uses for
    // this model.
    if (pclModel)
        connect(pclView->selectionModel(), &QItemSelectionModel::currentChanged, pclDoc,
                &COndaroViewerDoc::LocationTime_NewSelected);
}

void CWidgetLocationTime::CreateToolBar(QToolBar *toolBar)
{
    pclToolBar = toolBar;
    if (!pclToolBar)
        return;
    // Rebuilds from scratch: the old controls are removed and both lists are reset to 13 null
    // slots, indexed by the number each control carries.
    pclToolBar->clear();
    clListActions = QList<QAction *>();
    clListCombos = QList<QComboBox *>();
    for (int i = 0; i < 13; ++i) {
        clListActions << nullptr;
        clListCombos << nullptr;
    }
    // Each button stores its number in the action's data, and SenderNumber reads it back, so one
    // slot serves several buttons.
    auto button = [this](uint ulNumber, const QString &clstrText, const QString &clstrTip, void (CWidgetLocationTime::*slot)()) {
        QAction *pclAction = new QAction(clstrText, pclToolBar);
        pclAction->setToolTip(clstrTip);
        pclAction->setData(ulNumber);
        connect(pclAction, &QAction::triggered, this, slot);
        pclToolBar->addAction(pclAction);
        clListActions[int(ulNumber)] = pclAction;
    };
    auto combo = [this](uint ulNumber, const QString &clstrBoxTip, const QString &clstrActionTip) {
        QComboBox *pclBox = new QComboBox(pclToolBar);
        pclBox->setToolTip(clstrBoxTip);
        pclBox->setEditable(false);
        pclBox->setMaxVisibleItems(10);
        // For a combo, the stored action is the one addWidget returns. It gets a number too, but
        // no slot is connected to it.
        QAction *pclAction = pclToolBar->addWidget(pclBox);
        pclAction->setToolTip(clstrActionTip);
        pclAction->setData(ulNumber);
        clListActions[int(ulNumber)] = pclAction;
        clListCombos[int(ulNumber)] = pclBox;
    };
    // Buttons are added in display order, not number order, so 1 sits before 0 on the bar.
    button(1, tr("|<"), tr("Find last"), &CWidgetLocationTime::Raw_Step_Measure);
    button(0, tr(">|"), tr("Find next"), &CWidgetLocationTime::Raw_Step_Measure);
    button(2, tr("^"), tr("Collapse all"), &CWidgetLocationTime::Raw_Step_Measure);
    pclToolBar->addSeparator();
    combo(3, tr("Find record type"), tr("Find record type"));
    button(4, tr("<"), tr("Find last from type"), &CWidgetLocationTime::Raw_Step_FromType);
    button(5, tr(">"), tr("Find next from type"), &CWidgetLocationTime::Raw_Step_FromType);
    button(6, tr("|<"), tr("Find first from type"), &CWidgetLocationTime::Raw_Step_FromType);
    button(7, tr(">|"), tr("Find last from type"), &CWidgetLocationTime::Raw_Step_FromType);
    pclToolBar->addSeparator();
    combo(8, tr("Find event type"), tr("Find record type"));
    button(9, tr("<"), tr("Find last event from type"), &CWidgetLocationTime::Raw_Step_FromEventType);
    button(10, tr(">"), tr("Find next event from type"), &CWidgetLocationTime::Raw_Step_FromEventType);
    button(11, tr("|<"), tr("Find first event from type"), &CWidgetLocationTime::Raw_Step_FromEventType);
    button(12, tr(">|"), tr("Find last event from type"), &CWidgetLocationTime::Raw_Step_FromEventType);
    // Only the record combo is connected, and changing it refills the event combo. The event combo
    // is read only when an event step button is pressed.
    connect(clListCombos[3], QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CWidgetLocationTime::Raw_Combo_FindRecordType);
}

void CWidgetLocationTime::UpdateRecordCfg()
{
    // Does nothing until CreateToolBar has filled the lists.
    if (clListCombos.size() < 8 || !clListCombos[3] || !pclDoc)
        return;
    QComboBox *pclBox = clListCombos[3];
    // The combo is disconnected while it is refilled, so clear and addItem do not refill the event
    // combo for each passing index. After reconnecting, the event combo is refilled once,
    // explicitly.
    disconnect(pclBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
               &CWidgetLocationTime::Raw_Combo_FindRecordType);
    pclBox->clear();
    // Names come from a fixed char array, and strnlen keeps them within its size when they are not
    // zero terminated. The item data is the AssignRecordNr that GetSearchStart and the event fill
    // look up.
    for (const StructAssignRecordInfo &stInfo : pclDoc->AssignedRecords_Get())
        pclBox->addItem(QString::fromUtf8(stInfo.RecordCfg.RecordCfgName,
                                          int(strnlen(stInfo.RecordCfg.RecordCfgName, sizeof stInfo.RecordCfg.RecordCfgName))),
                        uint(stInfo.AssignRecord.AssignRecordNr));
    pclBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (pclBox->count() > 0)
        pclBox->setCurrentIndex(0);
    connect(pclBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CWidgetLocationTime::Raw_Combo_FindRecordType);
    Raw_Combo_FindRecordType(pclBox->currentIndex());
    // The record combo and its four step buttons are enabled only when at least one record exists.
    for (int i = 3; i <= 7; ++i)
        if (clListActions.value(i))
            clListActions[i]->setEnabled(pclBox->count() > 0);
}

void CWidgetLocationTime::Raw_Combo_FindRecordType(int lNewIndex)
{
    Q_UNUSED(lNewIndex)
    if (clListCombos.size() < 4 || !clListCombos[3])
        return;
    bool bOk = false;
    const uint ulNumber = clListCombos[3]->currentData().toUInt(&bOk);
    // A missing or zero number leaves the event combo as it was.
    if (bOk && ulNumber != 0)
        Raw_Combo_FillEventTypes(ulNumber);
}

void CWidgetLocationTime::Raw_Combo_FillEventTypes(const unsigned int AssignRecordNr)
{
    if (clListCombos.size() < 9 || !clListCombos[8] || !pclDoc)
        return;
    QComboBox *pclBox = clListCombos[8];
    pclBox->clear();
    // The local events are grouped by record assignment; an event's position is its index + 1.
    for (const StructAssignRecordEvents &stGroup : pclDoc->EventGroups_Get())
        for (int i = 0; i < stGroup.EventList.size(); ++i) {
            const StructEventList &stEvent = stGroup.EventList.at(i);
            // Events of other assignments are skipped. The stored position i + 1 is counted within
            // the event's own group, so skipped events still advance it.
            if (stEvent.AssignRecord.AssignRecordNr != AssignRecordNr)
                continue;
            const QString clstrName = QString::fromUtf8(
                stEvent.EventCfg.EventCfgName, int(strnlen(stEvent.EventCfg.EventCfgName, sizeof stEvent.EventCfg.EventCfgName)));
            qDebug() << clstrName << i + 1;
            pclBox->addItem(clstrName, uint(i + 1));
        }
    pclBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The event search controls 8 to 12 are enabled only when at least one event was added.
    for (int i = 8; i <= 12; ++i)
        if (clListActions.value(i))
            clListActions[i]->setEnabled(pclBox->count() > 0);
}

bool CWidgetLocationTime::GetSearchStart(StructSqlMeasureItemNoBlob *pstOut)
{
    if (clListCombos.size() < 4 || !clListCombos[3] || !pclDoc || !pstOut)
        return false;
    bool bOk = false;
    const uint ulNumber = clListCombos[3]->currentData().toUInt(&bOk);
    // With no record chosen, or data 0, there is no start row.
    if (!bOk || ulNumber == 0)
        return false;
    for (const StructAssignRecordInfo &stInfo : pclDoc->AssignedRecords_Get()) {
        if (stInfo.AssignRecord.AssignRecordNr != ulNumber)
            continue;
        // The row is cleared first so that every field not set here starts at zero.
        std::memset(pstOut, 0, sizeof *pstOut);
        pstOut->LocationNr = stInfo.AssignRecord.LocationNr;
        pstOut->AssignRecordNr = stInfo.AssignRecord.AssignRecordNr;
        pstOut->SdrNr = stInfo.SdrInfo.SdrNr;
        switch (stInfo.RecordCfg.RecordCfgType) {
        case 2: {
            const uint8_t ucTrace = stInfo.RecordCfg.Spectrum.TraceSelect;
            // A spectrum record picks one trace type from the TraceSelect bits, checked in the
            // order 8, 2, 4, 1 and mapped to 4, 3, 1, 2; with no bit set the type is 0. Example:
            // TraceSelect 5 has bits 4 and 1 set, 4 is the first hit, so the type is 1.
            pstOut->RecordCfgType = (ucTrace & 8) ? 4 : (ucTrace & 2) ? 3 : (ucTrace & 4) ? 1 : (ucTrace & 1) ? 2 : 0;
            break;
        }
        case 3:
            pstOut->RecordCfgType = 5;
            break;
        case 4:
            pstOut->RecordCfgType = 6;
            break;
        case 5:
            pstOut->RecordCfgType = 7;
            break;
        case 6:
            pstOut->RecordCfgType = 8;
            break;
        // Other record types give no start row, and both callers then do nothing.
        default:
            return false;
        }
        return true;
    }
    return false;
}

int CWidgetLocationTime::SenderNumber() const
{
    QAction *pclAction = qobject_cast<QAction *>(sender());
    // Returns -1 when the slot was not called from an action's signal or the action holds no
    // integer. Every step slot rejects -1.
    if (!pclAction || !pclAction->data().isValid())
        return -1;
    bool bOk = false;
    const int lNumber = pclAction->data().toInt(&bOk);
    return bOk ? lNumber : -1;
}

void CWidgetLocationTime::Raw_Step_Measure()
{
    const int lNumber = SenderNumber();
    if (!pclDoc)
        return;
    if (lNumber == 0 || lNumber == 1) {
        // Newest (INT64_MAX, counter all bits set) or oldest (INT64_MIN, counter -2) measurement;
        // the returned text is not shown.
        pclDoc->Measurement_Select(lNumber == 0 ? time_t(INT64_MAX) : time_t(INT64_MIN),
                                   lNumber == 0 ? qulonglong(-1) : qulonglong(-2));
    } else if (lNumber == 2 && pclDoc->ModelLocationTime_Get()) {
        // Collapsing goes through the model's signal, which the constructor connects to the view's
        // collapseAll.
        emit pclDoc->ModelLocationTime_Get()->collapseAll();
    }
}

void CWidgetLocationTime::Raw_Step_FromType()
{
    const int lNumber = SenderNumber();
    StructSqlMeasureItemNoBlob stStart;
    // GetSearchStart also fails when there is no document, so pclDoc is non-null once this check
    // is passed.
    if (lNumber < 4 || lNumber > 7 || !GetSearchStart(&stStart))
        return;
    // Indexed by number minus 4. Buttons 4 and 5 step back or forward with offset 0; 6 passes
    // INT64_MIN with next set, and 7 passes INT64_MAX with next cleared. Example: button 6 gives
    // index 2, offset INT64_MIN and next true.
    const int64_t atOffset[4] = {0, 0, INT64_MIN, INT64_MAX};
    const bool abNext[4] = {false, true, true, false};
    const QString clstrError = pclDoc->Measurement_NextOrLast(stStart, atOffset[lNumber - 4], abNext[lNumber - 4]);
    // A non-empty return is an error text and is shown as a critical prompt.
    if (!clstrError.isEmpty())
        pclDoc->Prompt_Get()->critical(QStringLiteral("Error"), clstrError);
}

void CWidgetLocationTime::Raw_Step_FromEventType()
{
    const int lNumber = SenderNumber();
    if (lNumber < 9 || lNumber > 12 || clListCombos.size() < 9 || !clListCombos[8])
        return;
    bool bOk = false;
    // The event position comes from the event combo, as filled by Raw_Combo_FillEventTypes: the
    // index within the group plus 1.
    const uint ulPosition = clListCombos[8]->currentData().toUInt(&bOk);
    StructSqlMeasureItemNoBlob stStart;
    if (!bOk || !GetSearchStart(&stStart))
        return;
    // Indexed by number minus 9, with the same next flags as the record-type table. Here 11 passes
    // INT64_MAX and 12 passes INT64_MIN, the reverse of the record-type offsets.
    const int64_t atOffset[4] = {0, 0, INT64_MAX, INT64_MIN};
    const bool abNext[4] = {false, true, true, false};
    const QString clstrError =
        pclDoc->Measurement_Event_NextOrLast(stStart, time_t(atOffset[lNumber - 9]), abNext[lNumber - 9], ulPosition);
    if (!clstrError.isEmpty())
        pclDoc->Prompt_Get()->critical(tr("Error"), clstrError);
}
