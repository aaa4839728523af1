// What the erase-flow tests of the main window share: a script for the modal dialogs that
// the window opens (the disk selection, the custom options and the question before an
// erasure), an event pump with a deadline for the time a worker runs, and small readers.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "app/custom_erase_dlg.h"
#include "app/erase_question_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "diskdlg/czeldiskdlg.h"
#include "disklib/drive.h"
#include "engine/erase_job.h"
#include "sys/qt/template_dialog.h"
#include "sys/ui.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace mainflow {

/// The device path of a drive, as text.
inline QString DevicePath(Drive& drive) {
    unsigned long length = 0;
    drive.GetDevicePath(nullptr, 0, &length);
    std::u16string path(length, u'\0');
    if (length == 0 || !drive.GetDevicePath(path.data(), length, &length))
        return {};
    return QString::fromStdU16String(path.substr(0, length - 1));
}

/// Drives the modal dialogs while it lives. The disk selection picks the disk with the chosen
/// device path (or cancels when none is chosen); the custom options run `custom` (default:
/// Cancel, which still stores what the dialog shows).
class ModalScript {
  public:
    ModalScript() {
        sys::qt::TemplateDialog::SetModalHook([this](sys::qt::TemplateDialog& dlg) {
            if (auto* disks = dynamic_cast<CZelDiskDlg*>(&dlg)) {
                ++diskDialogs;
                PickDisk(*disks);
            } else if (auto* options = dynamic_cast<CZelCustomEraseDlg*>(&dlg)) {
                ++customDialogs;
                if (custom)
                    custom(*options);
            } else if (auto* question = dynamic_cast<CEraseQuestionDlg*>(&dlg)) {
                Answer(*question);
            }
            // Whatever the script left open ends with Cancel.
        });
    }
    ~ModalScript() { sys::qt::TemplateDialog::SetModalHook(nullptr); }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    /// The disk the next selection dialogs choose; empty: they are cancelled.
    QString disk;
    /// What the questions before an erasure found in their operator's field, in order.
    std::vector<QString> operatorShown;
    /// Typed into the operator's field of the next questions; null: left as it is.
    QString typeOperator;
    std::function<void(CZelCustomEraseDlg&)> custom;
    int diskDialogs = 0;
    int customDialogs = 0;

  private:
    // The question is answered by the message-box script, with the text and buttons the
    // question has (Yes/No with No the default, or the three with Cancel the default), and
    // its answer presses that button; any other answer is Esc.
    void Answer(CEraseQuestionDlg& question) {
        auto* field = question.Item<QLineEdit>(IDC_OPERATOR);
        ASSERT_TRUE(field);
        operatorShown.push_back(field->text());
        if (!typeOperator.isNull())
            field->setText(typeOperator);
        const std::u16string text = question.Question().toStdU16String();
        int answer = 0;
        if (question.OffersSanitize()) {
            const std::u16string labels[3] = {u"Overwrite", u"Sanitize instead", u"Cancel"};
            answer = sys::AskThreeW(question.GetSafeHwnd(),
                                    reinterpret_cast<const sys::WCHAR*>(text.c_str()), kProgramName,
                                    labels);
        } else {
            answer = sys::MessageBoxW(
                question.GetSafeHwnd(), reinterpret_cast<const sys::WCHAR*>(text.c_str()),
                kProgramName, sys::MB_YESNO | sys::MB_DEFBUTTON2 | sys::MB_ICONEXCLAMATION);
        }
        if (answer == sys::IDYES || answer == sys::IDNO) {
            auto* button = question.Item<QPushButton>(answer);
            ASSERT_TRUE(button);
            button->click();
        } else {
            QTest::keyClick(&question, Qt::Key_Escape);
        }
    }

    void PickDisk(CZelDiskDlg& dlg) {
        if (disk.isEmpty())
            return;
        auto* list = dlg.findChild<QTreeWidget*>();
        ASSERT_TRUE(list);
        for (QTreeWidgetItem* item :
             list->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive)) {
            if (!item->data(0, CZelDiskDlg::kRowRole).isValid())
                continue;  // a group heading
            list->setCurrentItem(item);
            if (dlg.m_pSelectedDrive && DevicePath(*dlg.m_pSelectedDrive) == disk) {
                dlg.Item<QPushButton>(sys::IDOK)->click();
                return;
            }
        }
        ADD_FAILURE() << "the selection dialog lists no " << disk.toStdString();
    }
};

/// Runs the GUI thread's events until `done` holds or `limit` has passed; whether it held.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Waits for the end of the window's run to be handled. A run that does not end in time is
/// stopped; should its worker still not report, nothing may be freed under it, so the test
/// program ends here.
inline bool WaitForEnd(CMainDlg& dlg, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    EraseJob* job = dlg.m_pJob;
    if (!job)
        return true;
    if (PumpUntil([job] { return job->running == 0; }, limit))
        return true;
    job->stop.store(1);
    if (!PumpUntil([job] { return job->running == 0; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the erase worker does not end; giving up\n");
        std::abort();
    }
    return false;
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The log records of a run without errors: the three start records, one per further pass,
/// and `closing`.
inline std::string PlainLog(const std::string& device, unsigned passes,
                            const std::string& closing = "Deletion finished\r\n") {
    std::string log = "ZEL Quillane\r\n=================\r\n\r\nErasing " + device +
                      "\r\n\r\n=================\r\nStart Pass 1\r\n\r\n";
    for (unsigned p = 2; p <= passes; ++p)
        log += "=================\r\nStart Pass " + std::to_string(p) + "\r\n\r\n";
    return log + closing;
}

}  // namespace mainflow
