#include "qondarostewardmainwindow.h"

#include "appsupport/prompt.h"
#include "qmodeldevices.h"
#include "qondarostewarddoc.h"

#include <QHeaderView>
#include <QToolBar>
#include <QTreeView>

QOndaroStewardMainWindow::QOndaroStewardMainWindow(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile,
                                                   std::function<void(QOndaroClient *)> clientSetup)
    : m_pclPrompt(pclPrompt)
{
    setWindowTitle(tr("Ondaro Steward"));
    m_pclDoc = new QOndaroStewardDoc(pclPrompt, clstrSettingsFile, std::move(clientSetup), this);
    m_pclView = new QTreeView(this);
    m_pclView->setObjectName(QStringLiteral("deviceTree"));
    m_pclView->setRootIsDecorated(false);
    m_pclView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pclView->setModel(m_pclDoc->Model());
    setCentralWidget(m_pclView);
    connect(m_pclView->selectionModel(), &QItemSelectionModel::currentChanged, m_pclDoc,
            &QOndaroStewardDoc::NewSelected_Device);
    connect(m_pclDoc->Model(), &QModelDevices::Signal_AdjustColumns, this, [this] {
        for (int c = 0; c < m_pclDoc->Model()->columnCount(); ++c)
            m_pclView->resizeColumnToContents(c);
    });
    connect(m_pclDoc, &QOndaroStewardDoc::Signal_Device_SetSelection, this, [this](uint nr) {
        const int row = m_pclDoc->Model()->RowOfDevice(nr);
        if (row >= 0)
            m_pclView->setCurrentIndex(m_pclDoc->Model()->index(row, 0));
    });

    QToolBar *bar = addToolBar(tr("Devices"));
    bar->setObjectName(QStringLiteral("deviceTools"));
    auto add = [&](const QString &name, const QString &text, std::function<QString()> op) {
        QAction *a = bar->addAction(text, this, [this, op] { Raw_Report(op()); });
        a->setObjectName(name);
    };
    add(QStringLiteral("actNew"), tr("New device"), [this] {
        QString address;
        if (!m_pclPrompt->getText(tr("New device"), tr("Address of the location:"), QString(), &address)
            || address.trimmed().isEmpty())
            return QString();
        return m_pclDoc->AddOrChangeDevice(0, address.trimmed());
    });
    add(QStringLiteral("actUpdateAll"), tr("Update all"), [this] { return m_pclDoc->RequestUpdate(0); });
    add(QStringLiteral("actStatusAll"), tr("Status all"), [this] { return m_pclDoc->RequestStatus(0); });
    add(QStringLiteral("actSyncAll"), tr("Synchronise all"), [this] { return m_pclDoc->RequestSync(0); });
    add(QStringLiteral("actStart"), tr("Start"), [this] { return m_pclDoc->RequestStart(Raw_Selected()); });
    add(QStringLiteral("actStop"), tr("Stop"), [this] { return m_pclDoc->RequestStop(Raw_Selected()); });
    add(QStringLiteral("actClearError"), tr("Clear error"), [this] { return m_pclDoc->RequestClearError(Raw_Selected()); });
    resize(900, 400);
    if (!m_pclDoc->SqlConnect.isEmpty())
        Raw_Report(m_pclDoc->OpenSqlDb(m_pclDoc->SqlConnect));
}

QOndaroStewardMainWindow::~QOndaroStewardMainWindow()
{
    m_pclDoc->SaveSettings(nullptr);
    delete m_pclDoc;
}

uint QOndaroStewardMainWindow::Raw_Selected() const
{
    return m_pclDoc->SelectedDevice();
}

void QOndaroStewardMainWindow::Raw_Report(const QString &clstrError)
{
    if (!clstrError.isEmpty())
        m_pclPrompt->warning(tr("Ondaro Steward"), clstrError);
}
