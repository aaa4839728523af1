#include "diskdlg/czeldiskdlg.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

#include "diskdlg/disk_dlg_template.h"
#include "disklib/adapter.h"
#include "disklib/digit_grouping.h"
#include "disklib/disk_columns.h"
#include "disklib/drive.h"
#include "disklib/drive_capabilities.h"
#include "disklib/drive_text.h"
#include "sys/qt/ansi_code_page.h"
#include "sys/qt/data_exchange.h"
#include "sys/setupapi.h"

// Library load and unload: the template is a constant table compiled into this library and
// the dialog builds its widgets from it, so there is no resource module to register with Qt
// (no .qrc, no Q_INIT_RESOURCE) and the library needs no load-time entry of its own.

namespace {

// Item data roles: a row item carries its row number (the index into m_arrDrives), a group
// item its group id.
constexpr int kRowRole = CZelDiskDlg::kRowRole;
static_assert(kRowRole == Qt::UserRole + 1);
constexpr int kGroupRole = Qt::UserRole + 2;

struct Column {
    const char* title;
    int width;  // pixels
};
// Column 0 is the item column, 1 to 5 the sub-items.
enum ColumnIndex { kType = 0, kModel = 1, kLocation = 2, kSerial = 3, kSectors = 4, kCapacity = 5 };
constexpr Column kListColumns[] = {
    {"Device Type", 120}, {"Model", 160},  {"Location", 110},
    {"Serial", 120},      {"Sectors", 80}, {"Capacity", 70},
};

// Identity texts arrive as 8-bit text of the thread's ANSI code page.
std::u16string WidenIdentity(const char* bytes, std::size_t length) {
    return sys::qt::AnsiCodePage::Current().ToWide(bytes, length).toStdU16String();
}

// A terminated wide text in a buffer the getter filled; never reads past the buffer.
// Digits of a signed 64-bit value, as "%I64i" gives them.
QString Decimal(std::int64_t value) {
    return QString::number(static_cast<qlonglong>(value));
}

// What the list's viewport needs beyond Qt's own handling:
// - a click where no row is deselects, as the list view does; not every Qt version's
//   single-selection view does that by itself;
// - a cell whose text is cut off by its column shows the whole text as a tool tip.
//
// The viewport is known by the pointer taken here, never asked of the list again: while the
// list is destroyed its viewport still sends events (hide, child removal), and by then the
// list is no scroll area any more.
class ListViewportFilter : public QObject {
  public:
    explicit ListViewportFilter(QTreeWidget* list)
        : QObject(list), m_list(list), m_viewport(list->viewport()) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_viewport)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (!m_list->itemAt(mouse->position().toPoint())) {
                m_list->clearSelection();
                m_list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
            }
        } else if (event->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = m_list->indexAt(help->pos());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = m_list->visualRect(index);
            // The item delegate keeps a few pixels of margin on either side.
            const int margin = 2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
            if (index.isValid() && !text.isEmpty() &&
                m_list->fontMetrics().horizontalAdvance(text) + margin > cell.width()) {
                QToolTip::showText(help->globalPos(), text, m_viewport, cell);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return false;
    }

  private:
    QTreeWidget* m_list;
    QWidget* m_viewport;
};

}  // namespace

CZelDiskDlg::CZelDiskDlg(QWidget* pParent)
    : sys::qt::TemplateDialog(zel_diskdlg::kZelDiskDlgTemplate, pParent),
      m_pSelectedDrive(nullptr),
      m_lstDisks(nullptr),
      m_edtDrivePath(nullptr),
      m_edtVolumes(nullptr),
      m_edtMountPoints(nullptr),
      m_edtMedium(nullptr),
      m_edtSanitize(nullptr),
      m_edtSecurity(nullptr),
      m_edtHidden(nullptr),
      m_btnSelect(nullptr),
      m_hDiskSet(nullptr),
      m_hAdapterSet(nullptr),
      m_bFilled(false) {}

CZelDiskDlg::~CZelDiskDlg() {
    // The caller owns the drive it took from an OK run; everything else is ours to release.
    ReleaseList((IsEnded() && EndCode() == sys::IDOK) ? m_pSelectedDrive : nullptr);
}

void CZelDiskDlg::DoDataExchange(sys::qt::DataExchange& dx) {
    sys::qt::TemplateDialog::DoDataExchange(dx);
    sys::qt::DDX_Control(dx, IDC_LIST2, m_lstDisks);
    sys::qt::DDX_Control(dx, IDC_DRIVEPATH, m_edtDrivePath);
    sys::qt::DDX_Control(dx, IDC_VOLUMES, m_edtVolumes);
    sys::qt::DDX_Control(dx, IDC_MOUNTPOINTS, m_edtMountPoints);
    sys::qt::DDX_Control(dx, IDC_MEDIUM, m_edtMedium);
    sys::qt::DDX_Control(dx, IDC_SANITIZE, m_edtSanitize);
    sys::qt::DDX_Control(dx, IDC_SECURITY, m_edtSecurity);
    sys::qt::DDX_Control(dx, IDC_HIDDEN, m_edtHidden);
    sys::qt::DDX_Control(dx, sys::IDOK, m_btnSelect);
}

sys::BOOL CZelDiskDlg::OnInitDialog() {
    sys::qt::TemplateDialog::OnInitDialog();  // binds the controls
    if (m_bFilled || !m_lstDisks)
        return sys::TRUE;  // a second run of one object keeps its rows: row i stays m_arrDrives[i]
    m_bFilled = true;

    // Columns, all left-aligned (the builder's default).
    m_lstDisks->setColumnCount(static_cast<int>(std::size(kListColumns)));
    QStringList titles;
    for (const Column& column : kListColumns)
        titles << QString::fromUtf8(column.title);
    m_lstDisks->setHeaderLabels(titles);
    for (int c = 0; c < static_cast<int>(std::size(kListColumns)); ++c) {
        m_lstDisks->header()->resizeSection(c, kListColumns[c].width);
        m_lstDisks->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Grouped display: group headers span the row, rows sit flush under them.
    m_lstDisks->setIndentation(0);
    // The column widths are pixels chosen for the classic dialog font. The desktop's sans is
    // about an eighth wider at the same size; its semi-condensed face has the classic text
    // widths, so the rows use that (Qt narrows the face itself where there is none).
    QFont rowFont = m_lstDisks->font();
    rowFont.setStretch(QFont::SemiCondensed);
    m_lstDisks->setFont(rowFont);

    // The message map: item changes of the list, and clicks on its empty area.
    connect(m_lstDisks, &QTreeWidget::itemSelectionChanged, this, [this] {
        sys::LRESULT result = 0;
        OnLvnItemchangedList2(nullptr, &result);
    });
    m_lstDisks->viewport()->installEventFilter(new ListViewportFilter(m_lstDisks));

    if (auto* refresh = Item<QPushButton>(IDC_REFRESH))
        connect(refresh, &QPushButton::clicked, this, &CZelDiskDlg::OnBnClickedRefresh);
    connect(m_lstDisks, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnNMDblclkList2(item); });

    FillList();
    return sys::TRUE;
}

void CZelDiskDlg::FillList() {
    m_hDiskSet = Drive::GetDeviceInfoSet();
    m_hAdapterSet = sys::SetupDiCreateDeviceInfoList(nullptr, nullptr);

    QList<sys::DWORD> seenParents;  // position = group id
    std::vector<QTreeWidgetItem*> groups;
    std::uint32_t i = 0;
    for (Drive* drive = Drive::GetDrive(m_hDiskSet, 0); drive;
         drive = Drive::GetDrive(m_hDiskSet, ++i)) {
        m_arrDrives.append(drive);
        const sys::DWORD parent = drive->GetDeviceParentInstance();
        int g = GetIndexOfDWord(&seenParents, parent);
        if (g == -1) {
            g = static_cast<int>(seenParents.size());
            seenParents.append(parent);
            auto* adapter = new Adapter(m_hAdapterSet, parent);
            m_arrAdapters.append(adapter);
            groups.push_back(
                InsertGroup(QString::fromStdU16String(AdapterDescriptionOf(*adapter)), g));
        }
        auto* row = new QTreeWidgetItem(groups[static_cast<std::size_t>(g)]);
        row->setData(kType, kRowRole, static_cast<int>(i));
        FillRow(*drive, row);
    }
}

void CZelDiskDlg::ReleaseList(Drive* keep) {
    m_pSelectedDrive = nullptr;
    for (Drive* drive : m_arrDrives) {
        if (drive != keep)
            delete drive;
    }
    m_arrDrives.clear();
    for (Adapter* adapter : m_arrAdapters)
        delete adapter;
    m_arrAdapters.clear();
    // The adapters are gone, so their set may go; the disk set must stay while a kept drive
    // lives, and nothing tells us when its owner lets it go.
    const auto valid = [](void* set) { return set && set != sys::INVALID_HANDLE_VALUE; };
    if (valid(m_hAdapterSet))
        sys::SetupDiDestroyDeviceInfoList(m_hAdapterSet);
    if (valid(m_hDiskSet) && !keep)
        sys::SetupDiDestroyDeviceInfoList(m_hDiskSet);
    m_hAdapterSet = nullptr;
    m_hDiskSet = nullptr;
}

void CZelDiskDlg::OnBnClickedRefresh() {
    if (!m_lstDisks)
        return;
    QString selected;
    if (m_pSelectedDrive && m_edtDrivePath)
        selected = m_edtDrivePath->text();
    {
        const QSignalBlocker quiet(m_lstDisks);  // no notifications about rows going away
        // The rows go first: they are what points at the drives.
        m_lstDisks->clear();
        ReleaseList();
        FillList();
    }
    sys::LRESULT result = 0;
    OnLvnItemchangedList2(nullptr, &result);  // nothing selected now
    if (selected.isEmpty())
        return;
    for (QTreeWidgetItem* item :
         m_lstDisks->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive)) {
        const QVariant row = item->data(kType, kRowRole);
        if (!row.isValid())
            continue;
        Drive* drive = m_arrDrives.value(row.toInt());
        if (!drive)
            continue;
        unsigned long length = 0;
        drive->GetDevicePath(nullptr, 0, &length);
        std::vector<sys::WCHAR> path(length > 0 ? length : 1, 0);
        if (drive->GetDevicePath(path.data(), static_cast<sys::DWORD>(path.size()), &length) &&
            QString::fromUtf16(path.data()) == selected) {
            m_lstDisks->setCurrentItem(item);
            return;
        }
    }
}

void CZelDiskDlg::OnNMDblclkList2(QTreeWidgetItem* item) {
    if (!item || !item->data(kType, kRowRole).isValid())
        return;  // a group heading
    m_lstDisks->setCurrentItem(item);
    OnOK();
}

QTreeWidgetItem* CZelDiskDlg::InsertGroup(const QString& header, int groupId) {
    auto* group = new QTreeWidgetItem(m_lstDisks);
    group->setText(kType, header);
    group->setData(kType, kGroupRole, groupId);
    group->setFlags(Qt::ItemIsEnabled);  // a heading, not a row to choose
    QFont font = m_lstDisks->font();
    font.setBold(true);
    group->setFont(kType, font);
    group->setFirstColumnSpanned(true);
    group->setExpanded(true);
    return group;
}

void CZelDiskDlg::FillRow(Drive& drive, QTreeWidgetItem* row) {
    const DiskColumns columns = DiskColumnsOf(drive, WidenIdentity);
    QString sectors = Decimal(columns.sectors);
    // Whole mebibytes, truncated toward zero, shown as MB.
    QString capacity = Decimal(columns.capacityMb);
    CommaIzeAndSuffix(&sectors, u"");
    CommaIzeAndSuffix(&capacity, u" MB");
    // Where disks have device nodes, every row names its own: disks of one kind differ in
    // nothing else. The node goes before the bus address.
    QString location = QString::fromStdU16String(columns.location);
    if (!columns.node.empty()) {
        const QString node = QString::fromStdU16String(columns.node);
        location = location.isEmpty() ? node : node + QStringLiteral(", ") + location;
    }
    QString model = QString::fromStdU16String(columns.model);
    if (!columns.access.empty()) {
        // A disk that did not open says why, instead of looking like an empty disk.
        model = QString::fromStdU16String(columns.access);
        sectors.clear();
        capacity.clear();
    }

    row->setText(kType, QString::fromStdU16String(columns.deviceType));
    row->setText(kModel, model);
    row->setText(kSerial, QString::fromStdU16String(columns.serial));
    row->setText(kLocation, location);
    row->setText(kSectors, sectors);
    row->setText(kCapacity, capacity);
}

int CZelDiskDlg::GetFirstSelectedRow() const {
    if (!m_lstDisks)
        return -1;
    int first = -1;
    for (const QTreeWidgetItem* item : m_lstDisks->selectedItems()) {
        const QVariant row = item->data(kType, kRowRole);
        if (!row.isValid())
            continue;
        const int index = row.toInt();
        if (first == -1 || index < first)
            first = index;
    }
    return first;
}

void CZelDiskDlg::OnLvnItemchangedList2(sys::NMHDR* /*pNMHDR*/, sys::LRESULT* pResult) {
    const int index = GetFirstSelectedRow();
    // Every row was inserted with its drive, so the index is always in range; a stray one
    // counts as no selection rather than reaching past the array.
    if (index < 0 || index >= m_arrDrives.size()) {
        m_pSelectedDrive = nullptr;
        if (m_edtDrivePath)
            m_edtDrivePath->setText(QString());
        if (m_edtVolumes)
            m_edtVolumes->setText(QString());
        if (m_edtMountPoints)
            m_edtMountPoints->setText(QString());
        for (QLineEdit* edit : {m_edtMedium, m_edtSanitize, m_edtSecurity, m_edtHidden})
            if (edit)
                edit->setText(QString());
        if (m_btnSelect)
            m_btnSelect->setEnabled(false);
    } else {
        Drive* drive = m_arrDrives.at(index);
        m_pSelectedDrive = drive;

        const QString path =
            QString::fromStdU16String(ReadDriveText(*drive, &Drive::GetDevicePath));
        if (m_edtDrivePath)
            m_edtDrivePath->setText(path);

        // The letters come as one string, "CD"; they read "C:\, D:\".
        const std::u16string letters = ReadDriveText(*drive, &Drive::GetDriveLetters);
        QString volumes;
        for (std::size_t k = 0; k < letters.size(); ++k) {
            if (k > 0)
                volumes += QStringLiteral(", ");
            volumes += QChar(letters[k]);
            volumes += QStringLiteral(":\\");
        }
        if (m_edtVolumes)
            m_edtVolumes->setText(volumes);

        const QString mountPoints =
            QString::fromStdU16String(ReadDriveText(*drive, &Drive::GetMountPoints));
        if (m_edtMountPoints)
            m_edtMountPoints->setText(mountPoints);

        // What the firmware tells; a disk that did not open has nobody to ask.
        const bool opened = drive->GetBytesPerSector() != 0;
        const auto show = [opened](QLineEdit* edit, const std::string& text) {
            if (edit)
                edit->setText(opened ? QString::fromStdString(text) : QStringLiteral("unknown"));
        };
        const zel_disklib::DriveCapabilities caps =
            opened ? zel_disklib::ProbeCapabilities(*drive) : zel_disklib::DriveCapabilities{};
        show(m_edtMedium, zel_disklib::MediumText(caps) + ", TRIM " + zel_disklib::TrimText(caps));
        show(m_edtSanitize, zel_disklib::SanitizeText(caps));
        show(m_edtSecurity, zel_disklib::SecurityText(caps));
        show(m_edtHidden, zel_disklib::HiddenText(caps));

        if (m_btnSelect)
            m_btnSelect->setEnabled(true);
    }
    if (pResult)
        *pResult = 0;
}

void CZelDiskDlg::OnOK() {
    // Select is enabled only while a row is selected; Enter, accept() or a sent IDOK must not
    // end the run with OK and no drive for the caller.
    if (!m_pSelectedDrive)
        return;
    sys::qt::TemplateDialog::OnOK();
}

int CZelDiskDlg::GetIndexOfDWord(const QList<sys::DWORD>* array, sys::DWORD value) {
    if (!array)
        return -1;
    for (qsizetype k = 0; k < array->size(); ++k) {
        if (array->at(k) == value)
            return static_cast<int>(k);
    }
    return -1;
}

void CZelDiskDlg::CommaIzeAndSuffix(QString* text, const char16_t* suffix) {
    if (!text)
        return;
    *text = QString::fromStdU16String(GroupDigits(text->toStdU16String()));
    if (suffix)
        text->append(QString::fromUtf16(suffix));
}
