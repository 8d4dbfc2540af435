/*
 * Builds the device list panel. A QTreeViewDevice shows the document's model, and the model's
 * signals drive its expansion, column widths and stored expansion state. Each change of the tree's
 * current row reaches the document as a new selection. SetToolBar fills either the search bar,
 * with a line edit that feeds the tree's search, or the tool bar, with eight actions each bound to
 * a Raw_Tool_ slot. Each tool slot finds the selected device, calls one request on the document,
 * and shows a non-empty error text that comes back in a critical prompt.
 */
#include "qwidgetdevice.h"

#include "appsupport/prompt.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"
#include "qtreeviewdevice.h"
#include "stewardicons.h"

#include <QAction>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

QWidgetDevice::QWidgetDevice(Qt::WindowFlags flags, QOndaroStewardDoc *pclDoc, OndaroPrompt *pclPrompt)
    : QWidget(nullptr, flags), m_pclDoc(pclDoc), m_pclPrompt(pclPrompt)
{
    // Created without a parent; it becomes this widget's child once it is added to the layout
    // below.
    m_pclTree = new QTreeViewDevice(pclDoc, QBrush(Qt::darkBlue, Qt::SolidPattern), QBrush(Qt::white, Qt::SolidPattern),
                                    true);
    m_pclTree->setObjectName(QStringLiteral("deviceTree"));
    // Without a document or model, no model or document connections are made and the tree keeps no
    // model.
    QModelDevices *model = pclDoc ? pclDoc->Model() : nullptr;
    if (model) {
        m_pclTree->setModel(model);
        connect(model, &QModelDevices::expandAll, m_pclTree, &QTreeView::expandAll);
        connect(model, &QModelDevices::collapseAll, m_pclTree, &QTreeView::collapseAll);
        connect(model, &QModelDevices::expand, m_pclTree, &QTreeView::expand);
        connect(model, &QModelDevices::resizeColumnToContents, m_pclTree, &QTreeView::resizeColumnToContents);
        connect(model, &QModelDevices::StoreExpansion, m_pclTree, &QTreeViewDevice::StoreExpansion);
        connect(model, &QModelDevices::ReStoreExpansion, m_pclTree, &QTreeViewDevice::ReStoreExpansion);
        connect(pclDoc, &QOndaroStewardDoc::Signal_Device_SetSelection, m_pclTree, &QTreeViewDevice::SetSelection);
    }
    m_pclLayout = new QVBoxLayout;
    m_pclLayout->setContentsMargins(3, 0, 0, 5);
    setLayout(m_pclLayout);
    m_pclLayout->addWidget(m_pclTree);
    // The selection model is checked for null because the tree may have no model. The connection
    // also needs a document to receive it.
    if (m_pclTree->selectionModel() && pclDoc)
        connect(m_pclTree->selectionModel(), &QItemSelectionModel::currentChanged, pclDoc,
                &QOndaroStewardDoc::NewSelected_Device);
}

QWidgetDevice::~QWidgetDevice()
{
    delete m_pclTree;
    delete m_pclLayout;
}

void QWidgetDevice::SetToolBar(QToolBar *pclToolBar, int iKind)
{
    // A null bar, or any kind other than 0 or 1, leaves the panel unchanged.
    if (!pclToolBar || (iKind != 0 && iKind != 1))
        return;
    QList<QAction *> &actions = iKind == 0 ? m_lstSearchActions : m_lstToolActions;
    (iKind == 0 ? m_pclSearchBar : m_pclToolBar) = pclToolBar;
    actions.clear();
    // Both the bar and its list are cleared first, so a second call replaces the actions instead
    // of adding more. The list then gets nine null entries. The search list uses only index 0 and
    // the tool list uses 0 to 7, so the rest stay null.
    pclToolBar->clear();
    for (int i = 0; i < 9; ++i)
        actions << nullptr;
    if (iKind == 0) {
        auto *search = new QLineEdit(pclToolBar);
        search->setObjectName(QStringLiteral("deviceSearch"));
        search->setPlaceholderText(tr("Search in list.."));
        actions[0] = pclToolBar->addWidget(search);
        // The search action carries 0 as data. Each tool action carries its index plus one, so
        // Delete at index 2 carries 3.
        actions[0]->setData(0u);
        connect(search, &QLineEdit::textChanged, m_pclTree, &QTreeViewDevice::Search_TextChanged);
        return;
    }
    struct Tool {
        const char *text;
        const char *tip;
        void (QWidgetDevice::*slot)();
        int icon;
        bool separator;
    };
    // The order of the rows matches EnumTool, from Tool_New (0) to Tool_ClearError (7), so
    // ToolAction(Tool_Delete) gives the Delete action. The numbers are StewardIcon icon numbers. A
    // true flag adds a separator after that action.
    const Tool tools[8] = {
        {QT_TR_NOOP("New"), QT_TR_NOOP("Add new device"), &QWidgetDevice::Raw_Tool_New, 114, false},
        {QT_TR_NOOP("Edit"), QT_TR_NOOP("Edit selected device"), &QWidgetDevice::Raw_Tool_Edit, 113, false},
        {QT_TR_NOOP("Delete"), QT_TR_NOOP("Delete selected device"), &QWidgetDevice::Raw_Tool_Delete, 112, true},
        {QT_TR_NOOP("Status"), QT_TR_NOOP("Get status of selected devices"), &QWidgetDevice::Raw_Tool_Status, 108, false},
        {QT_TR_NOOP("Status all"), QT_TR_NOOP("Get status of all devices"), &QWidgetDevice::Raw_Tool_StatusAll, 107, true},
        {QT_TR_NOOP("Update"), QT_TR_NOOP("Download device & record data of selected devices"),
         &QWidgetDevice::Raw_Tool_Update, 111, false},
        {QT_TR_NOOP("Update all"), QT_TR_NOOP("Download device & record data of all devices"),
         &QWidgetDevice::Raw_Tool_UpdateAll, 110, true},
        {QT_TR_NOOP("Clear error"), QT_TR_NOOP("Clear last error message"), &QWidgetDevice::Raw_Tool_ClearError, 115, false},
    };
    for (int i = 0; i < 8; ++i) {
        // QT_TR_NOOP only marks the strings for translation; tr translates them here, when the bar
        // is built.
        QAction *action = pclToolBar->addAction(StewardIcon(tools[i].icon), tr(tools[i].text));
        action->setToolTip(tr(tools[i].tip));
        action->setData(uint(i + 1));
        // The table's member pointer has type void(), so &QWidgetDevice::Raw_Tool_New in the table
        // names the overload without an argument.
        connect(action, &QAction::triggered, this, tools[i].slot);
        actions[i] = action;
        if (tools[i].separator)
            pclToolBar->addSeparator();
    }
    pclToolBar->setIconSize(QSize(16, 16));
    pclToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

StructDeviceInstance *QWidgetDevice::GetSelectedDevice() const
{
    // When this returns non-null, m_pclDoc is also non-null. That is why the slots that start from
    // a selected device call the document without checking it again.
    if (!m_pclDoc || !m_pclTree->selectionModel())
        return nullptr;
    // Only the first selected row counts, even when several rows are selected; column 0 carries
    // the device number under DeviceNrRole.
    const QModelIndexList rows = m_pclTree->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return nullptr;
    bool ok = false;
    const uint nr = rows.first().data(QModelDevices::DeviceNrRole).toUInt(&ok);
    // A row whose number does not convert, or is 0, gives nullptr, and then each tool slot that
    // needs a selected device does nothing.
    if (!ok || nr == 0)
        return nullptr;
    return m_pclDoc->GetDevice(nr);
}

void QWidgetDevice::Raw_Report(const QString &clstrError)
{
    // An empty text from the document means the request went through, so nothing is shown.
    if (!clstrError.isEmpty())
        m_pclPrompt->critical(tr("Error"), clstrError);
}

bool QWidgetDevice::Raw_AskAddress(const QString &clstrStart, QString *pclstrAddress)
{
    // The && short-circuits, so the address is read only after the prompt returned true. An
    // accepted but empty entry counts as a cancel. The text is not checked here for host or port
    // form; it goes to the document as typed.
    return m_pclPrompt->getText(tr("Set IP address"), tr("Set the IP address, and if needed the port seperated by ':'."),
                                clstrStart, pclstrAddress)
           && !pclstrAddress->isEmpty();
}

void QWidgetDevice::Raw_Tool_New(const QString &clstrStartIpAddress)
{
    QString address;
    // Passes device number 0 with the entered address. Edit passes the selected device's number
    // instead, and offers its current address as the starting text.
    if (m_pclDoc && Raw_AskAddress(clstrStartIpAddress, &address))
        Raw_Report(m_pclDoc->AddOrChangeDevice(0, address));
}

void QWidgetDevice::Raw_Tool_New() { Raw_Tool_New(QString()); }

void QWidgetDevice::Raw_Tool_Edit()
{
    StructDeviceInstance *d = GetSelectedDevice();
    QString address;
    if (d && Raw_AskAddress(d->clstrAddress, &address))
        Raw_Report(m_pclDoc->AddOrChangeDevice(d->ulDeviceNr, address));
}

void QWidgetDevice::Raw_Tool_Delete()
{
    StructDeviceInstance *d = GetSelectedDevice();
    if (!d)
        return;
    // A device without a name is named by its address in the question.
    const QString name = d->clstrName.isEmpty() ? d->clstrAddress : d->clstrName;
    // Only an explicit Yes deletes; No, or closing the prompt, leaves the device.
    if (m_pclPrompt->question(tr("Delete device"), tr("Do you want delete the device '%1'?").arg(name),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes)
        Raw_Report(m_pclDoc->DeleteDevice(d->ulDeviceNr));
}

void QWidgetDevice::Raw_Tool_Status()
{
    if (StructDeviceInstance *d = GetSelectedDevice())
        Raw_Report(m_pclDoc->RequestStatus(d->ulDeviceNr));
}

void QWidgetDevice::Raw_Tool_StatusAll()
{
    // Passes 0 where the single-device tool passes the selected device's number;
    // Raw_Tool_UpdateAll does the same for updates.
    if (m_pclDoc)
        Raw_Report(m_pclDoc->RequestStatus(0));
}

void QWidgetDevice::Raw_Tool_Update()
{
    if (StructDeviceInstance *d = GetSelectedDevice())
        Raw_Report(m_pclDoc->RequestUpdate(d->ulDeviceNr));
}

void QWidgetDevice::Raw_Tool_UpdateAll()
{
    if (m_pclDoc)
        Raw_Report(m_pclDoc->RequestUpdate(0));
}

void QWidgetDevice::Raw_Tool_ClearError()
{
    if (StructDeviceInstance *d = GetSelectedDevice())
        Raw_Report(m_pclDoc->RequestClearError(d->ulDeviceNr));
}
