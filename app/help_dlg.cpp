#include "app/help_dlg.h"

#include <QPushButton>
#include <QTextBrowser>

#include "app/about_dlg.h"
#include "app/app_resources.h"
#include "app/dialog_templates.h"
#include "app/resource.h"
#include "engine/erase_log.h"

CHelpDlg::CHelpDlg(QWidget* parent) : TemplateDialog(app_templates::kHelpDlg, parent) {
    setObjectName(QStringLiteral("CHelpDlg"));
    RegisterAppIcons();
}

QString CHelpDlg::HelpText() {
    const QString log = QString::fromStdU16String(GetLogPath()).toHtmlEscaped();
    return QStringLiteral(
               "<h3>Erasing a disk</h3>"
               "<p>ZEL Quillane overwrites every sector of one whole disk, below every file "
               "system. What was on the disk cannot be brought back afterwards.</p>"
               "<ol>"
               "<li>Press <b>Select Disk...</b> and choose the disk. Every row names its "
               "device (such as /dev/sdb; a loop device also shows its backing file). The "
               "window then shows the device, model, serial number and capacity.</li>"
               "<li>Choose the erase method.</li>"
               "<li>Press <b>Start</b>. ZEL Quillane asks once more, naming the disk, the "
               "method and its passes; only <b>Yes</b> starts the erasure. The question's "
               "<b>Operator</b> field is optional: the name goes into the erasure report and "
               "is offered again at the next question.</li>"
               "</ol>"
               "<h3>Choosing the disk safely</h3>"
               "<ul>"
               "<li>Compare the device, model, serial number and capacity with the disk you "
               "mean, for example with <tt>lsblk -o NAME,MODEL,SERIAL,SIZE</tt>. Disks of "
               "one kind differ only in these.</li>"
               "<li>Unplug the disks you want to keep where you can.</li>"
               "<li>The disk that holds the running system is refused, and so is a disk "
               "whose file systems are mounted or that another program holds: unmount it "
               "first.</li>"
               "<li>Reading and erasing disks needs administrator rights; without them the "
               "disks show \"no access\".</li>"
               "<li>Sectors that a Host Protected Area hides from the system are named in the "
               "question; after <b>Yes</b> they are made addressable for this run and erased "
               "too (the next power cycle hides them again).</li>"
               "<li><tt>ZEL_Quillane /dev/sdX</tt> starts with that disk already chosen.</li>"
               "</ul>"
               "<h3>Erase methods</h3>"
               "<ul>"
               "<li><b>Custom settings</b>: ones, zeros, random data or your own text, 1 to "
               "35 passes, optionally with a signature at the end and the sector number at "
               "the start of every sector (<b>Settings...</b>).</li>"
               "<li><b>US DoD Standard 5220.22-M</b>: 3 passes: the bytes 10101010, then "
               "01010101, then random data.</li>"
               "<li><b>German VSITR Standard</b>: 7 passes: zeros and ones by turns, six "
               "times, then the bytes 10101010.</li>"
               "<li><b>Bruce Schneier's Algorithm</b>: 7 passes: ones, zeros, then five "
               "passes of random data.</li>"
               "<li><b>Peter Gutmann's Algorithm</b>: 35 passes: four of random data, 27 "
               "fixed patterns, four of random data.</li>"
               "<li><b>RMCP DSX Methode</b>: 3 passes (zeros, ones, a text naming the tool "
               "and the start of the erasure), each read back and checked.</li>"
               "</ul>"
               "<h3>While it runs</h3>"
               "<p>The lines under the bar show the sectors and the pass, the share of the "
               "whole erasure that is done, the speed in MB/s (1 MB = 1,048,576 bytes), the "
               "time taken and the time left. <b>Abbruch</b> stops the erasure after the "
               "current sector; the disk is then only partly erased.</p>"
               "<h3>The log</h3>"
               "<p>Every erasure writes its log to <b>%1</b>: the device, a line for each "
               "pass, a line for each sector that could not be written, read or verified, "
               "and how the erasure ended.</p>")
        .arg(log);
}

sys::BOOL CHelpDlg::OnInitDialog() {
    TemplateDialog::OnInitDialog();
    // A scrolling, selectable text where the template keeps its frame.
    if (QWidget* frame = GetDlgItem(IDC_HELP_TEXT); frame && !m_txtHelp) {
        m_txtHelp = new QTextBrowser(this);
        m_txtHelp->setObjectName(QStringLiteral("help_text"));
        m_txtHelp->setGeometry(frame->geometry());
        m_txtHelp->setOpenLinks(false);
        m_txtHelp->setHtml(HelpText());
        frame->hide();
        m_txtHelp->show();
    }
    if (auto* about = Item<QPushButton>(IDC_HELP_ABOUT))
        connect(about, &QPushButton::clicked, this, &CHelpDlg::OnBnClickedAbout,
                Qt::UniqueConnection);
    return sys::TRUE;
}

void CHelpDlg::OnBnClickedAbout() {
    CAboutDlg about;
    about.DoModal();
}
