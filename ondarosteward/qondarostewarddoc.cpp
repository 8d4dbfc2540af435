// The steward's document: device list, settings and the configuration database.
#include "qondarostewarddoc.h"

#include "appsupport/prompt.h"
#include "platform/samefile.h"
#include "platform/userruntimedir.h"
#include "qasynceditor.h"
#include "qmodeldevices.h"
#include "sqlcreate.h"
#include "sqldriver.h"
#include "stewardhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMap>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QTemporaryFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {
// The entry number of a key of the stored device list ("DeviceList_" and the number as the list
// is written), -1 for any other key.
int DeviceListKeyIndex(const QString &clstrKey)
{
    static const QString prefix = QStringLiteral("DeviceList_");
    bool number = false;
    const int i = clstrKey.startsWith(prefix) ? clstrKey.mid(prefix.size()).toInt(&number) : -1;
    return number && i >= 0 && clstrKey == prefix + QString::number(i) ? i : -1;
}

bool WriteWhole(int fd, const QByteArray &clData)
{
    qint64 done = 0;
    while (done < clData.size()) {
        const ssize_t n = ::write(fd, clData.constData() + done, size_t(clData.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
} // namespace

uint64_t StructDeviceInstance::NextEntryId()
{
    static std::atomic<uint64_t> next{1};
    return next++;
}

uint64_t StructDeviceInstance::NextOrderStamp()
{
    static std::atomic<uint64_t> next{1};
    return next++;
}

StructDeviceInstance::~StructDeviceInstance()
{
    delete pclImport;
    delete pclClient;
}

QOndaroStewardDoc::QOndaroStewardDoc(OndaroPrompt *pclPrompt, const QString &clstrSettingsFile,
                                     std::function<void(QOndaroClient *)> clientSetup, QObject *parent)
    : QObject(parent), m_pclPrompt(pclPrompt), m_fnClientSetup(std::move(clientSetup))
{
    m_pclModel = new QModelDevices(this);
    const QString app = QGuiApplication::applicationDisplayName().isEmpty() ? QCoreApplication::applicationName()
                                                                            : QGuiApplication::applicationDisplayName();
    auto openOwn = [&clstrSettingsFile, &app]() {
        return clstrSettingsFile.isEmpty() ? new QSettings(QStringLiteral("Brannoc"), app)
                                           : new QSettings(clstrSettingsFile, QSettings::IniFormat);
    };
    // The file as it is before anything here writes it (a store opens it with what an earlier
    // store of the same file left unwritten): what is kept of it where it can not be read whole,
    // byte for byte.
    auto readOwn = [this](const QString &clstrOwn) {
        QFile file(clstrOwn);
        m_bOwnFileAtStart = QFileInfo(clstrOwn).isFile() && file.open(QIODevice::ReadOnly);
        if (m_bOwnFileAtStart)
            m_baOwnFileAtStart = file.readAll();
        m_bOwnFileAtStart = m_bOwnFileAtStart && file.error() == QFileDevice::NoError;
    };
    if (!clstrSettingsFile.isEmpty())
        readOwn(clstrSettingsFile);
    m_pclSettings = openOwn();
    if (clstrSettingsFile.isEmpty())
        readOwn(m_pclSettings->fileName());
    // A byte-order mark an editor put before the settings is no part of them (the store would
    // take it for part of the first key, or miss later sections): the file is read without it.
    const bool markStays = !DropByteOrderMark(m_pclSettings->fileName()) && StartsWithByteOrderMark(m_pclSettings->fileName());
    Raw_ProtectSettings();
    if (markStays)
        Raw_ReadPastByteOrderMark();
    m_pclPollTimer = new QTimer(this);
    m_pclPollTimer->setTimerType(Qt::VeryCoarseTimer);
    // What the own settings can not give whole is kept before anything is written to them.
    QStringList readable;
    int held = 0;
    bool listWhole = true;
    const QString problem = Raw_ReadDeviceList(m_pclSettings, false, &readable, &held, &listWhole);
    if (!problem.isEmpty())
        Raw_KeepUnreadOwnFile(problem, readable.size(), held, listWhole);
    if (m_pclSettings->status() == QSettings::FormatError) {
        // The store keeps the error of its read for good, and would give it for every write. Opened
        // anew (the new store shares what was read), its status tells of what is written from now on.
        QSettings *fresh = openOwn();
        delete m_pclSettings;
        m_pclSettings = fresh;
    }
    if (!m_bOwnListUnread && m_clstrOwnCopy.isEmpty()) { // nothing to keep later
        m_bOwnFileAtStart = false;
        m_baOwnFileAtStart.clear();
    }
    LoadSettings(nullptr);
    if (connect(m_pclPollTimer, &QTimer::timeout, this, &QOndaroStewardDoc::AutoUpdateTimer_timeout)
        && AutoUpdateStatus != 0) {
        m_pclPollTimer->setInterval(AutoUpdateStatus * 1000);
        m_pclPollTimer->start();
    }
}

QOndaroStewardDoc::~QOndaroStewardDoc()
{
    CloseSqlDb();
    for (StructDeviceInstance *d : qAsConst(m_lstDevices))
        Raw_DestroyDevice(d);
    m_lstDevices.clear();
    delete m_pclPollTimer;
    m_pclSettings->sync();
    delete m_pclSettings;
    qDeleteAll(m_lstEditors); // each ends its editor and waits for its thread
    m_lstEditors.clear();
    delete m_pclModel;
}

// The settings hold the locations' password: the file is the user's alone.
void QOndaroStewardDoc::Raw_ProtectSettings()
{
    // The file holds the locations' root password: it is created readable by its owner alone
    // before anything is written, and every later save keeps the mode of the file it replaces.
    const QString name = m_pclSettings->fileName();
    if (!name.isEmpty() && !QFile::exists(name)) {
        QDir().mkpath(QFileInfo(name).absolutePath());
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    m_pclSettings->sync();
    const QString file = m_pclSettings->fileName();
    if (QFile::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The first key of a file that starts with a byte-order mark the store read as spelled with the
// mark (the mark could not be dropped from the file): it is taken by its own name, and the mark
// goes with the store's next write.
void QOndaroStewardDoc::Raw_ReadPastByteOrderMark()
{
    const QString mark = QString::fromLatin1("\xEF\xBB\xBF");
    for (const QString &key : m_pclSettings->allKeys()) {
        if (!key.startsWith(mark))
            continue;
        const QString name = key.mid(mark.size());
        if (!name.isEmpty() && !m_pclSettings->contains(name))
            m_pclSettings->setValue(name, m_pclSettings->value(key));
        m_pclSettings->remove(key);
    }
}

// The own settings could not be read whole at the start. Lines the store could not read are
// lost with its next write: the file as it was is kept under a name of its own at once. A list
// that could not be read whole is not saved over until the operator changes the device list;
// the file as it was is kept then. The window tells the operator at its first show, naming the
// copy (one made earlier of the same bytes serves).
void QOndaroStewardDoc::Raw_KeepUnreadOwnFile(const QString &clstrWhy, int lTaken, int lHeld, bool bListWhole)
{
    m_bOwnListUnread = !bListWhole;
    const QString file = QDir::toNativeSeparators(m_pclSettings->fileName());
    QStringList what;
    what << (lTaken == lHeld ? tr("The steward took the %1 locations the file lists.").arg(lTaken)
                             : tr("The steward took %1 of the %2 locations the file lists.").arg(lTaken).arg(lHeld));
    if (m_bOwnListUnread)
        what << tr("The device list in the file stays as it is until the list is changed here.");
    bool exists = false;
    const QString copy = Raw_OwnCopyName(&exists);
    if (exists)
        m_clstrOwnCopy = copy;
    if (m_pclSettings->status() == QSettings::FormatError) {
        const QString kept = Raw_KeepOwnFileCopy();
        what << (kept.isEmpty() ? tr("The file could not be kept in a copy: what the steward could not read of it is "
                                     "lost when the steward next writes its settings.")
                                : tr("The file as it was is kept at <%1>.").arg(QDir::toNativeSeparators(kept)));
    } else if (exists) {
        what << tr("The file as it was is kept at <%1>.").arg(QDir::toNativeSeparators(copy));
    } else if (m_bOwnListUnread && !m_bOwnFileAtStart) {
        what << tr("The file could not be read to be kept in a copy, so a list changed here can not be saved in it.");
    } else if (m_bOwnListUnread) {
        what << tr("The file as it was at the start is kept at <%1> before the list in it is replaced.")
                    .arg(QDir::toNativeSeparators(copy));
    }
    m_clstrStartupProblem =
        tr("The settings file <%1> could not be read whole:\n%2\n\n%3").arg(file, clstrWhy, what.join(QLatin1Char(' ')));
}

// Where the own settings file as it was at the start is kept beside it: a copy of those bytes
// made earlier (*pbExists), else the first free name of <file>.unread, <file>.unread-2, ... (one
// is free among one more names than there are).
QString QOndaroStewardDoc::Raw_OwnCopyName(bool *pbExists) const
{
    *pbExists = false;
    const QFileInfo own(m_pclSettings->fileName());
    const QDir folder = own.absoluteDir();
    const QString base = own.fileName() + QStringLiteral(".unread");
    auto nameOf = [&base](int n) { return n == 1 ? base : base + QStringLiteral("-%1").arg(n); };
    QSet<QString> taken;
    for (const QString &entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        bool number = false;
        const int n = entry.startsWith(base + QLatin1Char('-')) ? entry.mid(base.size() + 1).toInt(&number) : 0;
        if (entry != base && !(number && n >= 2 && entry == nameOf(n)))
            continue;
        taken.insert(entry);
        const QFileInfo info(folder.filePath(entry));
        if (!m_bOwnFileAtStart || info.isSymLink() || !info.isFile() || info.size() != m_baOwnFileAtStart.size())
            continue;
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly) && f.readAll() == m_baOwnFileAtStart) {
            *pbExists = true;
            return info.filePath();
        }
    }
    for (int n = 1;; ++n) {
        const QFileInfo info(folder.filePath(nameOf(n)));
        if (n > taken.size() || (!taken.contains(nameOf(n)) && !info.isSymLink() && !info.exists()))
            return info.filePath();
    }
}

// The own settings file as it was at the start, kept beside it (a copy of the same bytes made
// earlier serves): the name of the copy, empty when it could not be made.
QString QOndaroStewardDoc::Raw_KeepOwnFileCopy()
{
    if (!m_clstrOwnCopy.isEmpty())
        return m_clstrOwnCopy;
    if (!m_bOwnFileAtStart)
        return QString();
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool exists = false;
        const QString name = Raw_OwnCopyName(&exists);
        if (exists)
            return m_clstrOwnCopy = name;
        // The copy holds the locations' password as the file does: the user's alone.
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST)
            continue; // made meanwhile: looked at again
        if (fd < 0)
            return QString();
        bool written = WriteWhole(fd, m_baOwnFileAtStart) && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (written)
            return m_clstrOwnCopy = name;
        ::unlink(path.constData());
        return QString();
    }
    return QString();
}

// What the operator is told of a changed list the own file can not take yet.
QString QOndaroStewardDoc::Raw_OwnListNotKeptText() const
{
    return tr("Error writing device list! The settings file <%1> could not be read whole and could not be kept before "
              "the list in it is replaced, so the list is not saved. The steward tries again at the next change of "
              "the list and at its end.")
        .arg(QDir::toNativeSeparators(m_pclSettings->fileName()));
}

void QOndaroStewardDoc::SetAutoUpdateStatus(int lSeconds)
{
    AutoUpdateStatus = (lSeconds > 0 && lSeconds < 30) ? 30 : std::max(0, lSeconds);
    m_pclPollTimer->stop();
    if (AutoUpdateStatus != 0) {
        m_pclPollTimer->setInterval(AutoUpdateStatus * 1000);
        m_pclPollTimer->start();
    }
}

bool QOndaroStewardDoc::EnsureRootPassword()
{
    if (!m_pclSettings->value(QLatin1String(kRootPasswordKey)).toString().isEmpty())
        return true;
    if (m_bPasswordAsked || !m_pclPrompt)
        return false;
    m_bPasswordAsked = true;
    QString password;
    if (!m_pclPrompt->getPassword(tr("Locations"), tr("Password of the user root of the locations:"), &password)
        || password.isEmpty())
        return false;
    m_pclSettings->setValue(QLatin1String(kRootPasswordKey), password);
    Raw_ProtectSettings();
    return true;
}

QString QOndaroStewardDoc::WorkBase() const
{
    if (!m_clstrWorkBase.isEmpty())
        return m_clstrWorkBase;
    const QString runtime = Platform::userRuntimeFolder();
    return runtime.isEmpty() ? QString() : runtime + QLatin1Char('/') + QCoreApplication::applicationName();
}

QString QOndaroStewardDoc::ConfigProgram() const
{
    return m_clstrConfigProgram.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/OndaroConfig")
                                          : m_clstrConfigProgram;
}

void QOndaroStewardDoc::Raw_DestroyDevice(StructDeviceInstance *pDevice)
{
    if (pDevice->pclClient) {
        pDevice->pclClient->disconnect(this);
        pDevice->pclClient->abortExecution();
    }
    if (pDevice->pclImport) {
        pDevice->pclImport->disconnect(this);
        pDevice->pclImport->kill();
        pDevice->pclImport->waitForFinished(5000);
    }
    delete pDevice;
}

void QOndaroStewardDoc::Raw_RefreshRow(StructDeviceInstance *pDevice)
{
    // Behind whatever the status says now: that the operator's order waits for its next try,
    // why the location did not take it (until the next order or Clear error), and the failure
    // of the last synchronisation (until the next synchronisation or Clear error). The notes
    // appended before are replaced, never repeated.
    QString status = pDevice->clstrStatus;
    if (!pDevice->clstrNoteShown.isEmpty() && status.endsWith(pDevice->clstrNoteShown))
        status.chop(pDevice->clstrNoteShown.size());
    QString notes;
    for (const QString &note : {OrderWaitNote(pDevice), pDevice->clstrOrderRefusal, SyncFailureNote(pDevice)})
        if (!note.isEmpty())
            notes += QLatin1Char(' ') + note;
    pDevice->clstrNoteShown = notes;
    pDevice->clstrStatus = status + notes;
    m_pclModel->UpdateDevice(pDevice, true);
}

StructDeviceInstance *QOndaroStewardDoc::GetDevice(uint ulDeviceNr) const
{
    if (ulDeviceNr == 0)
        return nullptr;
    for (StructDeviceInstance *d : m_lstDevices)
        if (d->ulDeviceNr == ulDeviceNr)
            return d;
    return nullptr;
}

QString QOndaroStewardDoc::SetDevice(uint ulDeviceNr, const QString &clstrAddress)
{
    // Spaces around an address are not part of it.
    const QString address = clstrAddress.trimmed();
    if (ulDeviceNr == 0) {
        if (address.isEmpty())
            return tr("Can not add, no address given");
        auto *d = new StructDeviceInstance;
        // The largest number + 1: after a deletion, list size + 1 may still be in use.
        uint32_t next = 1;
        for (const StructDeviceInstance *o : qAsConst(m_lstDevices))
            next = std::max(next, o->ulDeviceNr + 1);
        d->ulDeviceNr = next;
        d->clstrAddress = address;
        m_lstDevices.append(d);
        return QString();
    }
    StructDeviceInstance *d = GetDevice(ulDeviceNr);
    if (!d)
        return tr("Can not change, unknown entry %1").arg(ulDeviceNr);
    if (address.isEmpty())
        return tr("Can not change entry %1, no address given").arg(ulDeviceNr);
    // The same address, however spelled, is the same location: it keeps its client, the order
    // that waits there, the operator's last order with its hold on starts and a start it is
    // owed, and takes the spelling given. The update the caller asks for follows as for any edit.
    if (AddressKey(address) == AddressKey(d->clstrAddress)) {
        d->clstrAddress = address;
        return QString();
    }
    if (d->pclClient) {
        QOndaroClient *client = d->pclClient;
        client->disconnect(this);
        d->pclClient = nullptr;
        client->abortExecution();
        client->deleteLater();
    }
    // Another address: another location. Nothing of the old one's orders goes to the new one,
    // whether a client had been made for the old one or not: neither the order that waits (nor
    // its request bit), nor the hold of the last Stop on starts.
    d->ucActiveCommand = 0;
    d->bSyncChain = false;
    d->bSyncStopped = false;
    d->bWaitsForUploadAnswer = false;
    Raw_DropOrder(d);
    d->ucLastOrder = 0;
    d->clstrOrderRefusal.clear();
    d->usRequestFlags = uint16_t(d->usRequestFlags & ~(DeviceRequest_Start | DeviceRequest_Stop));
    d->ullEntryId = StructDeviceInstance::NextEntryId(); // another location from now on
    d->clstrAddress = address;
    return RequestUpdate(ulDeviceNr);
}

QString QOndaroStewardDoc::AddOrChangeDevice(uint ulDeviceNr, const QString &clstrAddress)
{
    // An entry whose order has not been carried out yet given another location: nobody would
    // carry the order out, the operator says first whether to change it all the same.
    if (const StructDeviceInstance *d = GetDevice(ulDeviceNr)) {
        const QString address = clstrAddress.trimmed();
        if (!address.isEmpty() && AddressKey(address) != AddressKey(d->clstrAddress) && WaitingOrder(d) && m_pclPrompt
            && m_pclPrompt->question(tr("Orders not carried out yet"),
                                     tr("The address %1 is another location than this entry's, whose order has not "
                                        "been carried out yet:\n%2\n\nChanged, the entry stands for the new location "
                                        "and nobody carries the order out.\nChange anyway?")
                                         .arg(address, WaitingOrderLines({ulDeviceNr})),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return QString();
    }
    QString result = SetDevice(ulDeviceNr, clstrAddress);
    if (!result.isEmpty())
        return result;
    m_bOwnListChanged = true;
    m_pclModel->UpdateFullList();
    // The entry edited, or the one just added (the last): not another one with the same address.
    const uint nr = ulDeviceNr != 0 ? ulDeviceNr : (m_lstDevices.isEmpty() ? 0u : uint(m_lstDevices.last()->ulDeviceNr));
    result = GetDevice(nr) ? RequestUpdate(nr) : tr("Device %1 not found!").arg(clstrAddress);
    if (result.isEmpty())
        result = SaveDeviceList(m_pclSettings);
    return result;
}

QString QOndaroStewardDoc::DeleteDevice(uint ulDeviceNr)
{
    QString result = tr("Can not delete, unknown entry %1").arg(ulDeviceNr);
    for (int i = 0; i < m_lstDevices.size(); ++i)
        if (m_lstDevices[i]->ulDeviceNr == ulDeviceNr) {
            StructDeviceInstance *d = m_lstDevices.takeAt(i);
            Raw_DestroyDevice(d);
            m_bOwnListChanged = true;
            result.clear();
            break;
        }
    if (result.isEmpty()) {
        m_pclModel->UpdateFullList();
        result = SaveDeviceList(m_pclSettings);
    }
    return result;
}

// The addresses a store lists, in list order and without spaces around them, or why they can not
// be taken. bWhole: the store is not the steward's own, and nothing of it may be taken unless it
// is read whole (a file with no count is no settings file then; the own store without one and
// without entries is a fresh installation's). What the own store holds is given also where it
// can not be read whole: the entries below its count that are there.
QString QOndaroStewardDoc::Raw_ReadDeviceList(QSettings *pclStore, bool bWhole, QStringList *plstAddresses, int *plHeld,
                                              bool *pbListWhole) const
{
    plstAddresses->clear();
    if (plHeld)
        *plHeld = 0;
    if (pbListWhole)
        *pbListWhole = false;
    const QStringList keys = pclStore->allKeys();
    if (keys.isEmpty() && (bWhole || pclStore->status() != QSettings::NoError)) {
        const QString why = SettingsFileRefusal(pclStore->fileName());
        if (!why.isEmpty())
            return why;
    }
    if (pclStore->status() == QSettings::AccessError)
        return tr("Error loading device list, the settings file can not be read");
    // Every entry the store holds, however many its count says.
    QMap<int, QString> entries;
    for (const QString &key : keys) {
        const int i = DeviceListKeyIndex(key);
        if (i < 0)
            continue;
        const QString address = pclStore->value(key).toString().trimmed();
        if (!address.isEmpty())
            entries.insert(i, address);
    }
    if (plHeld)
        *plHeld = entries.size();
    const QString countKey = QStringLiteral("DeviceListCount");
    const bool counted = pclStore->contains(countKey);
    int count = 0;
    if (counted) {
        bool ok = false;
        count = pclStore->value(countKey).toString().trimmed().toInt(&ok);
        if (!ok || count < 0)
            return tr("Error loading device list, no amount of devices!");
    } else if (bWhole || !entries.isEmpty()) {
        return tr("Error loading device list, no amount of devices!");
    }
    QMap<int, QString> listed;
    int beyond = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.key() < count)
            listed.insert(it.key(), it.value());
        else
            ++beyond;
    *plstAddresses = listed.values();
    if (listed.size() < count)
        return tr("Error loading device list, %1/%2 entries not load").arg(count - listed.size()).arg(count);
    if (beyond > 0)
        return tr("Error loading device list, %1 entries beyond DeviceListCount=%2 not load").arg(beyond).arg(count);
    if (pbListWhole)
        *pbListWhole = true;
    if (pclStore->status() != QSettings::NoError)
        return tr("Error loading device list, the settings file holds lines that are no settings (format error)");
    return QString();
}

QString QOndaroStewardDoc::RefusedSettingsText(const QString &clstrWhy, const QString &clstrFile)
{
    return tr("%1\nNothing was taken from <%2>: the list and the settings stay as they were.")
        .arg(clstrWhy, QDir::toNativeSeparators(clstrFile));
}

namespace {
const char kStoreFileProperty[] = "ondaroSettingsFile";
}

std::unique_ptr<QSettings> QOndaroStewardDoc::OpenSettingsFile(const QString &clstrFile, QString *pclstrRefusal)
{
    // Checked before the store opens it: a pipe would hold the window until a writer came, a
    // huge file for as long as it takes to read.
    QString why = SettingsFileRefusal(clstrFile);
    QTemporaryFile *plain = nullptr;
    if (why.isEmpty() && StartsWithByteOrderMark(clstrFile)) {
        QFile source(clstrFile);
        plain = new QTemporaryFile;
        if (!source.open(QIODevice::ReadOnly) || !plain->open()
            || plain->write(source.readAll().mid(3)) < 0 || !plain->flush())
            why = tr("Error loading device list, the settings file can not be read");
    }
    if (!why.isEmpty()) {
        delete plain;
        if (pclstrRefusal)
            *pclstrRefusal = RefusedSettingsText(why, clstrFile);
        return nullptr;
    }
    auto store = std::make_unique<QSettings>(plain ? plain->fileName() : clstrFile, QSettings::IniFormat);
    if (plain)
        plain->setParent(store.get());
    store->setProperty(kStoreFileProperty, clstrFile);
    return store;
}

QString QOndaroStewardDoc::StoreFileName(const QSettings *pclStore)
{
    const QVariant file = pclStore->property(kStoreFileProperty);
    return file.isValid() ? file.toString() : pclStore->fileName();
}

QString QOndaroStewardDoc::LoadDeviceList(QSettings *pclStore, bool *pbCancelled)
{
    if (pbCancelled)
        *pbCancelled = false;
    if (!pclStore)
        return tr("Out of memory!");
    // Any store but the steward's own is read and checked whole before anything changes; the
    // own one (read at the start, when the list is empty) gives what it holds.
    const bool own = pclStore == m_pclSettings;
    QStringList addresses;
    const QString error = Raw_ReadDeviceList(pclStore, !own, &addresses);
    if (!error.isEmpty() && !own) {
        if (pbCancelled)
            *pbCancelled = true;
        return RefusedSettingsText(error, StoreFileName(pclStore));
    }
    // A location whose address the list still holds (however spelled) stays as it is, with its
    // number (its work folder and its client's reports go by it), its client and its orders.
    // Where the list holds an address fewer times than there are entries with it, the entry
    // with the location's last order is kept first, then the entries whose orders wait, then the
    // first ones in list order.
    QHash<QString, int> listedTimes, entryTimes;
    for (const QString &address : qAsConst(addresses))
        ++listedTimes[AddressKey(address)];
    QHash<QString, const StructDeviceInstance *> lastOrdered;
    for (const StructDeviceInstance *d : qAsConst(m_lstDevices)) {
        const QString key = AddressKey(d->clstrAddress);
        ++entryTimes[key];
        const StructDeviceInstance *&last = lastOrdered[key];
        if (d->ucLastOrder && (!last || d->ullOrderStamp > last->ullOrderStamp))
            last = d;
    }
    QHash<QString, int> room = listedTimes;
    QList<StructDeviceInstance *> keeping;
    for (int pass = 0; pass < 3; ++pass)
        for (StructDeviceInstance *d : qAsConst(m_lstDevices)) {
            const QString key = AddressKey(d->clstrAddress);
            const bool first = pass == 0 ? lastOrdered.value(key) == d : pass == 1 ? WaitingOrder(d) != 0 : true;
            if (!first || keeping.contains(d))
                continue;
            int &left = room[key];
            if (left > 0) {
                --left;
                keeping << d;
            }
        }
    QList<StructDeviceInstance *> pool, dropped;
    for (StructDeviceInstance *d : qAsConst(m_lstDevices))
        (keeping.contains(d) ? pool : dropped) << d;
    // Each listed address takes the first kept entry with it, in list order.
    QList<StructDeviceInstance *> kept;
    for (const QString &address : qAsConst(addresses)) {
        StructDeviceInstance *same = nullptr;
        for (StructDeviceInstance *d : qAsConst(pool))
            if (AddressKey(d->clstrAddress) == AddressKey(address)) {
                same = d;
                break;
            }
        if (same)
            pool.removeOne(same);
        kept << same;
    }
    // An order not carried out yet at an entry the load removes is lost with it: the operator
    // says whether to load all the same. The question names what the store really drops: a
    // location it does not hold, or an entry left over where it holds the address fewer times.
    QList<uint> absent;
    QStringList fewer;
    for (const StructDeviceInstance *d : qAsConst(dropped)) {
        if (!WaitingOrder(d))
            continue;
        const QString key = AddressKey(d->clstrAddress);
        if (listedTimes.value(key) == 0)
            absent << d->ulDeviceNr;
        else
            fewer << tr("%1 (the settings hold this address %2 times, the list %3 times)")
                         .arg(WaitingOrderLines({d->ulDeviceNr}))
                         .arg(listedTimes.value(key))
                         .arg(entryTimes.value(key));
    }
    if ((!absent.isEmpty() || !fewer.isEmpty()) && m_pclPrompt) {
        QStringList parts;
        if (!absent.isEmpty())
            parts << tr("The settings to load do not hold these locations, whose orders have not been carried out "
                        "yet:\n%1")
                         .arg(WaitingOrderLines(absent));
        if (!fewer.isEmpty())
            parts << tr("The settings to load hold these addresses fewer times than the list; these entries are "
                        "left over, and their orders have not been carried out yet:\n%1")
                         .arg(fewer.join(QLatin1Char('\n')));
        if (m_pclPrompt->question(tr("Orders not carried out yet"),
                                  tr("%1\n\nLoaded, the steward removes them and nobody carries the orders out.\n"
                                     "Load anyway?")
                                      .arg(parts.join(QStringLiteral("\n\n"))),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes) {
            if (pbCancelled)
                *pbCancelled = true;
            return QString();
        }
    }
    for (StructDeviceInstance *d : qAsConst(dropped))
        Raw_DestroyDevice(d);
    m_lstDevices.clear();
    // The list loaded replaces the one the own file holds at the steward's end: the file is
    // kept first where its list could not be read whole, and where it can not be, the operator
    // is told that the list loaded is not saved yet.
    if (!own) {
        m_bOwnListChanged = true;
        if (m_bOwnListUnread && Raw_KeepOwnFileCopy().isEmpty())
            m_clstrListNotSaved = Raw_OwnListNotKeptText();
    }
    uint32_t next = 1;
    for (const StructDeviceInstance *d : qAsConst(kept))
        if (d)
            next = std::max(next, d->ulDeviceNr + 1);
    for (int i = 0; i < addresses.size(); ++i) {
        StructDeviceInstance *d = kept[i];
        if (!d) {
            d = new StructDeviceInstance;
            d->ulDeviceNr = next++;
        }
        d->clstrAddress = addresses[i]; // a location kept takes the file's spelling
        m_lstDevices.append(d);
    }
    m_pclModel->UpdateFullList();
    // A list saved empty is loaded: nothing to update, nothing to report.
    if (!error.isEmpty())
        return error;
    return m_lstDevices.isEmpty() ? QString() : RequestUpdate(0);
}

QString QOndaroStewardDoc::SaveDeviceList(QSettings *pclStore)
{
    if (!pclStore || !m_pclSettings)
        return tr("Out of memory!");
    if (pclStore == m_pclSettings && m_bOwnListUnread) {
        // The list in the file could not be read whole: the file is kept before it is saved over.
        if (Raw_KeepOwnFileCopy().isEmpty())
            return Raw_OwnListNotKeptText();
        m_bOwnListUnread = false;
    }
    const int size = m_lstDevices.size();
    pclStore->setValue(QStringLiteral("DeviceListCount"), uint(size));
    for (int i = 0; i < size; ++i)
        pclStore->setValue(QStringLiteral("DeviceList_%1").arg(i), m_lstDevices[i]->clstrAddress);
    // No entry stays behind the list, whatever count the store held (a count that was no number
    // or missing, entries beyond it): the list saved reads back whole, as it is.
    for (const QString &key : pclStore->allKeys())
        if (DeviceListKeyIndex(key) >= size)
            pclStore->remove(key);
    pclStore->sync();
    return pclStore->status() != QSettings::NoError ? tr("Error writing device list!") : QString();
}

uint8_t QOndaroStewardDoc::GetRunStatus(uint ulDeviceNr) const
{
    const StructDeviceInstance *d = GetDevice(ulDeviceNr);
    return (d && d->pclClient) ? uint8_t(d->pclClient->runStatus()) : 0;
}

QString QOndaroStewardDoc::LoadSettings(QSettings *pclStore, bool *pbCancelled)
{
    if (pbCancelled)
        *pbCancelled = false;
    if (!pclStore)
        pclStore = m_pclSettings;
    if (!pclStore)
        return tr("No settings open...");
    // The limit first: loading the list starts the first update jobs.
    const int max = m_pclSettings->value(QStringLiteral("MaxClientRequest"), 10).toInt();
    MaxClientRequest = max > 0 ? max : 1;
    bool cancelled = false;
    const QString result = LoadDeviceList(pclStore, &cancelled);
    if (cancelled) { // the operator keeps the list, and the settings with it
        if (pbCancelled)
            *pbCancelled = true;
        return result;
    }
    AutoUpdateStatus = m_pclSettings->value(QStringLiteral("AutoUpdateStatus"), 300).toInt();
    if (AutoUpdateStatus > 0 && AutoUpdateStatus < 30)
        AutoUpdateStatus = 30;
    if (AutoUpdateStatus < 0)
        AutoUpdateStatus = 0;
    TextEditor = m_pclSettings->value(QStringLiteral("TextEditor"), QString()).toString();
    if (TextEditor.isEmpty())
        TextEditor = DefaultTextEditor();
    // A file saved by Save settings holds no database: the one open stays, and so does its path.
    if (pclStore == m_pclSettings || pclStore->contains(QStringLiteral("SqlConnect")))
        SqlConnect = pclStore->value(QStringLiteral("SqlConnect"), QString()).toString();
    return result;
}

bool QOndaroStewardDoc::IsOwnSettingsFile(const QString &clstrFile) const
{
    return m_pclSettings && Platform::sameFile(clstrFile, m_pclSettings->fileName());
}

QString QOndaroStewardDoc::SaveSettings(QSettings *pclStore)
{
    // A store given is a file the operator chose to save into. The own file, however it is
    // named, is written through the own store alone, and the list shown replaces the one in it
    // as a change of the list does: a list not read whole is kept in its copy first.
    const bool chosen = pclStore != nullptr;
    if (!pclStore || (pclStore != m_pclSettings && IsOwnSettingsFile(StoreFileName(pclStore))))
        pclStore = m_pclSettings;
    if (!pclStore)
        return tr("No settings open...");
    if (chosen && pclStore == m_pclSettings)
        m_bOwnListChanged = true;
    // The own list not read whole at the start stays in the file until the list is changed or
    // saved into it; a list that could not be saved yet is tried again.
    const bool stays = pclStore == m_pclSettings && m_bOwnListUnread && !m_bOwnListChanged;
    const QString result = stays ? QString() : SaveDeviceList(pclStore);
    m_pclSettings->setValue(QStringLiteral("MaxClientRequest"), MaxClientRequest);
    m_pclSettings->setValue(QStringLiteral("AutoUpdateStatus"), AutoUpdateStatus);
    m_pclSettings->setValue(QStringLiteral("SqlConnect"), SqlConnect);
    Raw_ProtectSettings();
    return result;
}

// ---- database ----

QString QOndaroStewardDoc::Raw_OpenDatabase(const QString &clstrFileName, const QString &clstrPrefix)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return tr("Can not create SQL-DB: SQLite not supported!");
    m_pclSqlDriver = new (std::nothrow) CSQLdriver_Sqlite();
    if (m_pclSqlDriver)
        m_pclSqlGet = new (std::nothrow) CSQLget(m_pclSqlDriver);
    if (!m_pListRecordCfg)
        m_pListRecordCfg = new (std::nothrow) QList<StructSqlRecordCfgItem>;
    if (!m_pListAssignRecord)
        m_pListAssignRecord = new (std::nothrow) QList<StructSqlAssignRecordItem>;
    if (!m_pListDeviceSdr)
        m_pListDeviceSdr = new (std::nothrow) QList<StructSqlDeviceSdrItem>;
    if (!m_pListEventCfg)
        m_pListEventCfg = new (std::nothrow) QList<StructSqlEventCfgItem>;
    if (!m_pListAssignEvent)
        m_pListAssignEvent = new (std::nothrow) QList<StructSqlAssignEventItem>;
    if (!m_pclSqlDriver || !m_pclSqlGet || !m_pListRecordCfg || !m_pListAssignRecord || !m_pListDeviceSdr
        || !m_pListEventCfg || !m_pListAssignEvent)
        return clstrPrefix + tr("Out of memory error!");
    if (!m_pclSqlDriver->isValid() || !m_pclSqlDriver->driver())
        return clstrPrefix + tr("Error while init SQL-Lite driver!");
    if (!m_pclSqlDriver->driver()->hasFeature(QSqlDriver::BLOB))
        return clstrPrefix + tr("No support for BLOB datatype!");
    if (!m_pclSqlDriver->driver()->hasFeature(QSqlDriver::Transactions))
        return clstrPrefix + tr("No support for transactions!");
    m_pclSqlDriver->setDatabaseName(clstrFileName);
    if (!m_pclSqlDriver->open())
        return tr("Can not create SQL-DB: Can not open: %1!").arg(m_pclSqlDriver->lastError().text());
    return QString();
}

QString QOndaroStewardDoc::CreateSqlDb(const QString &clstrFileName)
{
    CloseSqlDb();
    QString result = Raw_OpenDatabase(clstrFileName, tr("Can not create SQL-DB: "));
    if (result.isEmpty()) {
        CSQLcreate create(m_pclSqlDriver);
        result = create.CreateConfigTables();
    }
    if (result.isEmpty()) {
        SqlConnect = m_pclSqlDriver->databaseName();
        m_pclSettings->setValue(QStringLiteral("SqlConnect"), SqlConnect);
    } else {
        CloseSqlDb();
    }
    return result;
}

QString QOndaroStewardDoc::OpenSqlDb(const QString &clstrFileName)
{
    CloseSqlDb();
    QString result = Raw_OpenDatabase(clstrFileName, tr("Can not open SQL-DB: "));
    if (result.isEmpty()) {
        SqlConnect = m_pclSqlDriver->databaseName();
        m_pclSettings->setValue(QStringLiteral("SqlConnect"), SqlConnect);
    } else {
        CloseSqlDb();
    }
    ReloadFromSqlDb(false);
    m_pclModel->UpdateFullList();
    emit Signal_Device_Control_Update(0);
    return result;
}

void QOndaroStewardDoc::Raw_ClearLists()
{
    if (m_pListRecordCfg)
        m_pListRecordCfg->clear();
    if (m_pListAssignRecord)
        m_pListAssignRecord->clear();
    if (m_pListDeviceSdr)
        m_pListDeviceSdr->clear();
    if (m_pListEventCfg)
        m_pListEventCfg->clear();
    if (m_pListAssignEvent)
        m_pListAssignEvent->clear();
    m_ListUnreadable.clear();
}

void QOndaroStewardDoc::CloseSqlDb()
{
    if (m_pclSqlDriver && m_pclSqlDriver->isOpen())
        m_pclSqlDriver->close();
    Raw_ClearLists();
    const bool hadDriver = m_pclSqlDriver != nullptr;
    delete m_pclSqlGet;
    m_pclSqlGet = nullptr;
    delete m_pclSqlDriver;
    m_pclSqlDriver = nullptr;
    if (hadDriver)
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    delete m_pListRecordCfg;
    delete m_pListAssignRecord;
    delete m_pListDeviceSdr;
    delete m_pListEventCfg;
    delete m_pListAssignEvent;
    m_pListRecordCfg = nullptr;
    m_pListAssignRecord = nullptr;
    m_pListDeviceSdr = nullptr;
    m_pListEventCfg = nullptr;
    m_pListAssignEvent = nullptr;
    ReloadFromSqlDb(false);
    m_pclModel->UpdateFullList();
    emit Signal_Device_Control_Update(0);
}

void QOndaroStewardDoc::ReloadFromSqlDb(bool bForce)
{
    Raw_ClearLists();
    if (!m_pclSqlGet)
        return;
    m_pclSqlGet->GetList_RecordCfg(m_pListRecordCfg);
    m_pclSqlGet->GetList_DeviceSdr(m_pListDeviceSdr);
    m_pclSqlGet->GetList_AssignRecord(m_pListAssignRecord, 0, &m_ListUnreadable);
    m_pclSqlGet->GetList_AssignEvent(m_pListAssignEvent, 0, &m_ListUnreadable);
    m_pclSqlGet->GetList_EventCfg(m_pListEventCfg);
    ExportDeviceConfig(bForce, m_ulSelectedDevice, nullptr);
}

void QOndaroStewardDoc::UpdateAllListViews(bool bForce)
{
    ReloadFromSqlDb(bForce);
    m_pclModel->UpdateFullList();
    emit Signal_Device_Control_Update(0);
}

void QOndaroStewardDoc::UpdateFromSqDB()
{
    ReloadFromSqlDb(false);
    emit Signal_Device_Control_Update(0);
}

void QOndaroStewardDoc::NewSelected_Device(const QModelIndex &current, const QModelIndex &)
{
    QVariant value;
    if (current.isValid()) {
        const QModelIndex first = current.column() == 0 ? current : current.sibling(current.row(), 0);
        value = first.data(QModelDevices::DeviceNrRole);
    }
    if (!value.isValid()) {
        m_ulSelectedDevice = 0;
        return;
    }
    bool ok = false;
    const uint nr = value.toUInt(&ok);
    if (!ok)
        return;
    m_ulSelectedDevice = nr;
    ExportDeviceConfig(false, nr, nullptr);
}

void QOndaroStewardDoc::AutoUpdateTimer_timeout()
{
    RequestStatus(0);
    ReloadFromSqlDb(false);
}
