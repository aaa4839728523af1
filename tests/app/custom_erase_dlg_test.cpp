// The custom erase options dialog, opened through "Settings..." of the main window: what it
// shows, what OK and Cancel store in the custom scheme, the up-down range, the 8-bit code
// page and the refused pass counts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>
#include <functional>
#include <ostream>
#include <string>

#include "app/custom_erase_dlg.h"
#include "app/main_dlg.h"
#include "app/resource.h"
#include "case_name.h"
#include "engine/custom_scheme.h"
#include "engine/default_custom_text.h"
#include "sys/qt/scripted_responder.h"
#include "sys/qt/up_down_spin_box.h"

namespace {

using sys::qt::ScopedResponder;
using sys::qt::TemplateDialog;
using sys::qt::UpDownSpinBox;

std::string Bytes(const CustomScheme& scheme, bool signature) {
    std::uint32_t length = 0;
    signature ? scheme.GetSignature(nullptr, &length) : scheme.GetText(nullptr, &length);
    std::string bytes(length, '\0');
    std::uint32_t capacity = length;
    if (length) {
        auto* buffer = reinterpret_cast<unsigned char*>(bytes.data());
        signature ? scheme.GetSignature(buffer, &capacity) : scheme.GetText(buffer, &capacity);
    }
    return bytes;
}

std::string DefaultTextBytes() {
    return QString::fromUtf16(kDefaultCustomText).toStdString();  // plain ASCII
}

// What the dialog shows when it opens.
struct Shown {
    int checkedRadio = -1;  // 0..3, -1 none
    QString passes;
    QString text;
    QString signature;
    bool signatureAtEnd = false;
    bool sectorNumberAtStart = false;
    int spinLower = 0;
    int spinUpper = 0;
};

class CustomEraseDlg : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(main.Create());
        main.show();
    }
    void TearDown() override { TemplateDialog::SetModalHook(nullptr); }

    // Opens "Settings..." with a hook that records what the dialog shows and then drives it.
    Shown OpenSettings(const std::function<void(CZelCustomEraseDlg&)>& drive) {
        Shown shown;
        bool ran = false;
        TemplateDialog::SetModalHook([&](TemplateDialog& dlg) {
            auto* options = dynamic_cast<CZelCustomEraseDlg*>(&dlg);
            ASSERT_TRUE(options);
            ran = true;
            const int radios[] = {IDC_ERASE_ONES, IDC_ERASE_ZEROS, IDC_ERASE_RANDOM,
                                  IDC_ERASE_TEXT};
            for (int i = 0; i < 4; ++i)
                if (options->Item<QRadioButton>(radios[i])->isChecked())
                    shown.checkedRadio = i;
            shown.passes = options->Item<QLineEdit>(IDC_PASSES)->text();
            shown.text = options->Item<QLineEdit>(IDC_CUSTOM_TEXT)->text();
            shown.signature = options->Item<QLineEdit>(IDC_SIGNATURE)->text();
            shown.signatureAtEnd = options->Item<QCheckBox>(IDC_SIGNATURE_AT_END)->isChecked();
            shown.sectorNumberAtStart =
                options->Item<QCheckBox>(IDC_SECTOR_NUMBER_AT_START)->isChecked();
            shown.spinLower = options->m_spinPasses->UpDownLower();
            shown.spinUpper = options->m_spinPasses->UpDownUpper();
            if (drive)
                drive(*options);
        });
        main.OnBnClickedSettings();
        TemplateDialog::SetModalHook(nullptr);
        EXPECT_TRUE(ran);
        return shown;
    }

    static void Click(CZelCustomEraseDlg& dlg, int id) { dlg.Item<QAbstractButton>(id)->click(); }
    static void SetText(CZelCustomEraseDlg& dlg, int id, const QString& text) {
        dlg.Item<QLineEdit>(id)->setText(text);
    }

    ScopedResponder responder;
    CMainDlg main;
};

TEST_F(CustomEraseDlg, FirstOpeningShowsTheDefaults) {
    const Shown shown = OpenSettings(nullptr);
    EXPECT_EQ(shown.checkedRadio, 1);  // "Erase with 0s"
    EXPECT_EQ(shown.passes, QStringLiteral("1"));
    EXPECT_EQ(shown.text, QString::fromUtf16(kDefaultCustomText));
    EXPECT_EQ(shown.text.size(), 256);
    EXPECT_EQ(shown.signature, QStringLiteral("ZEL"));
    EXPECT_FALSE(shown.signatureAtEnd);
    EXPECT_FALSE(shown.sectorNumberAtStart);
    EXPECT_EQ(shown.spinLower, 1);
    EXPECT_EQ(shown.spinUpper, 35);
    ASSERT_TRUE(main.m_pCustomScheme);
    EXPECT_EQ(main.m_bCustomPending, sys::FALSE);
}

TEST_F(CustomEraseDlg, CancelStoresTheDefaultTextAndSignatureAndKeepsTheRest) {
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        // Changes made before Cancel are not taken.
        Click(dlg, IDC_ERASE_RANDOM);
        SetText(dlg, IDC_SIGNATURE, QStringLiteral("XYZ"));
        Click(dlg, IDC_SIGNATURE_AT_END);
        Click(dlg, sys::IDCANCEL);
        EXPECT_TRUE(dlg.IsEnded());
        EXPECT_EQ(dlg.EndCode(), sys::IDCANCEL);
    });
    CustomScheme& scheme = *main.m_pCustomScheme;
    EXPECT_EQ(Bytes(scheme, false), DefaultTextBytes());
    EXPECT_EQ(Bytes(scheme, true), "ZEL");
    EXPECT_EQ(scheme.GetMode(), CustomScheme::FillZeros);
    EXPECT_EQ(scheme.GetPassCount(), 1u);
    EXPECT_EQ(scheme.GetSignatureAtEnd(), 0);
    EXPECT_EQ(scheme.GetSectorNumberAtStart(), 0);
    EXPECT_EQ(main.m_bCustomPending, sys::FALSE);
}

TEST_F(CustomEraseDlg, OkStoresWhatTheDialogShows) {
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        Click(dlg, IDC_ERASE_TEXT);
        Click(dlg, sys::IDOK);
        EXPECT_EQ(dlg.EndCode(), sys::IDOK);
    });
    EXPECT_EQ(main.m_pCustomScheme->GetMode(), CustomScheme::FillText);
    EXPECT_EQ(Bytes(*main.m_pCustomScheme, false), DefaultTextBytes());

    // Every setting at once, and the next opening shows them again.
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        Click(dlg, IDC_ERASE_ONES);
        SetText(dlg, IDC_CUSTOM_TEXT, QStringLiteral("Hello"));
        SetText(dlg, IDC_SIGNATURE, QStringLiteral("SIG"));
        Click(dlg, IDC_SIGNATURE_AT_END);
        Click(dlg, IDC_SECTOR_NUMBER_AT_START);
        dlg.m_spinPasses->stepBy(4);
        QTest::keyClick(&dlg, Qt::Key_Return);  // Enter is OK
        EXPECT_EQ(dlg.EndCode(), sys::IDOK);
    });
    CustomScheme& scheme = *main.m_pCustomScheme;
    EXPECT_EQ(scheme.GetMode(), CustomScheme::FillOnes);
    EXPECT_EQ(scheme.GetPassCount(), 5u);
    EXPECT_EQ(Bytes(scheme, false), "Hello");
    EXPECT_EQ(Bytes(scheme, true), "SIG");
    EXPECT_EQ(scheme.GetSignatureAtEnd(), 1);
    EXPECT_EQ(scheme.GetSectorNumberAtStart(), 1);

    const Shown again = OpenSettings(nullptr);
    EXPECT_EQ(again.checkedRadio, 0);
    EXPECT_EQ(again.passes, QStringLiteral("5"));
    EXPECT_EQ(again.text, QStringLiteral("Hello"));
    EXPECT_EQ(again.signature, QStringLiteral("SIG"));
    EXPECT_TRUE(again.signatureAtEnd);
    EXPECT_TRUE(again.sectorNumberAtStart);
}

TEST_F(CustomEraseDlg, TheUpDownStopsAtOneAndThirtyFive) {
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        QLineEdit* passes = dlg.Item<QLineEdit>(IDC_PASSES);
        EXPECT_TRUE(passes->isReadOnly());
        QWidget* spin = dlg.GetDlgItem(IDC_PASSES_SPIN);
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_Down);
        EXPECT_EQ(passes->text(), QStringLiteral("1"));
        for (int i = 0; i < 40; ++i)
            QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(passes->text(), QStringLiteral("35"));
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(passes->text(), QStringLiteral("35"));
        // Typing is refused: the edit is read-only.
        QTest::keyClicks(passes, "7");
        EXPECT_EQ(passes->text(), QStringLiteral("35"));
        Click(dlg, sys::IDOK);
    });
    EXPECT_EQ(main.m_pCustomScheme->GetPassCount(), 35u);
}

TEST_F(CustomEraseDlg, TextOutsideTheCodePageIsStoredWithTheDefaultCharacter) {
    // Cyrillic and CJK have no place in the 8-bit code page; the euro sign has (0x80).
    const QString text = QString::fromStdU16String(u"Zeichen: \u0416\u65e5\u20ac");
    OpenSettings([&](CZelCustomEraseDlg& dlg) {
        SetText(dlg, IDC_CUSTOM_TEXT, text);
        SetText(dlg, IDC_SIGNATURE, QString::fromStdU16String(u"\u00c4\u0394"));
        Click(dlg, sys::IDOK);
    });
    CustomScheme& scheme = *main.m_pCustomScheme;
    std::uint32_t length = 0;
    scheme.GetText(nullptr, &length);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(Bytes(scheme, false), "Zeichen: ??\x80");
    EXPECT_EQ(Bytes(scheme, true), "\xc4?");
    const Shown again = OpenSettings(nullptr);
    EXPECT_EQ(again.text, QString::fromStdU16String(u"Zeichen: ??\u20ac"));
    EXPECT_EQ(again.signature, QString::fromStdU16String(u"\u00c4?"));
}

TEST_F(CustomEraseDlg, EmptiedTextsComeBackAsTheDefaults) {
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        SetText(dlg, IDC_CUSTOM_TEXT, QString());
        SetText(dlg, IDC_SIGNATURE, QString());
        Click(dlg, sys::IDOK);
    });
    std::uint32_t length = 99;
    main.m_pCustomScheme->GetText(nullptr, &length);
    EXPECT_EQ(length, 0u);
    main.m_pCustomScheme->GetSignature(nullptr, &length);
    EXPECT_EQ(length, 0u);
    const Shown again = OpenSettings(nullptr);
    EXPECT_EQ(again.text, QString::fromUtf16(kDefaultCustomText));
    EXPECT_EQ(again.signature, QStringLiteral("ZEL"));
}

struct PassCase {
    const char* name;
    std::uint32_t stored;
    const char* shown;
};

using zeltest::PrintTo;  // table rows print as their names

const PassCase kRefusedPasses[] = {
    {.name = "Zero", .stored = 0, .shown = "0"},
    {.name = "ThirtySix", .stored = 36, .shown = "36"},
    {.name = "Huge", .stored = 1000, .shown = "1000"},
};

class CustomEraseRefused : public CustomEraseDlg, public ::testing::WithParamInterface<PassCase> {};

TEST_P(CustomEraseRefused, PassCountOutsideTheRangeKeepsTheDialogOpen) {
    const PassCase& c = GetParam();
    main.m_pCustomScheme = new CustomScheme();
    main.m_pCustomScheme->SetPassCount(c.stored);
    bool stayedOpen = false;
    bool focusOnPasses = false;
    const Shown shown = OpenSettings([&](CZelCustomEraseDlg& dlg) {
        QApplication::setActiveWindow(&dlg);
        Click(dlg, IDC_ERASE_RANDOM);
        Click(dlg, sys::IDOK);
        stayedOpen = !dlg.IsEnded();
        QWidget* focus = dlg.focusWidget();
        focusOnPasses = focus && (focus == dlg.GetDlgItem(IDC_PASSES) ||
                                  focus == dlg.Item<QLineEdit>(IDC_PASSES));
        // The operator gives up.
        Click(dlg, sys::IDCANCEL);
    });
    EXPECT_EQ(shown.passes, QString::fromUtf8(c.shown));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focusOnPasses);
    ASSERT_EQ(responder->Count(), 1u);
    EXPECT_EQ(responder->Texts()[0], u"Please enter an integer between 1 and 35.");
    EXPECT_EQ(responder->Boxes()[0].type, sys::MB_OK | sys::MB_ICONEXCLAMATION);
    // Nothing of the refused OK was taken; Cancel left the settings as they were.
    EXPECT_EQ(main.m_pCustomScheme->GetPassCount(), c.stored);
    EXPECT_EQ(main.m_pCustomScheme->GetMode(), CustomScheme::FillZeros);
}

INSTANTIATE_TEST_SUITE_P(Table, CustomEraseRefused, ::testing::ValuesIn(kRefusedPasses),
                         zeltest::CaseName());

TEST_F(CustomEraseDlg, ARefusedPassCountCorrectedWithTheArrowsIsTaken) {
    main.m_pCustomScheme = new CustomScheme();
    main.m_pCustomScheme->SetPassCount(40);
    OpenSettings([](CZelCustomEraseDlg& dlg) {
        Click(dlg, sys::IDOK);
        EXPECT_FALSE(dlg.IsEnded());
        dlg.m_spinPasses->stepBy(-1);  // back into the range: 35
        Click(dlg, sys::IDOK);
        EXPECT_TRUE(dlg.IsEnded());
    });
    EXPECT_EQ(main.m_pCustomScheme->GetPassCount(), 35u);
}

}  // namespace

namespace {

// The long default text opens at its beginning, not scrolled to its end.
TEST_F(CustomEraseDlg, TheTextFieldsOpenAtTheirBeginning) {
    int textCursor = -1;
    int signatureCursor = -1;
    OpenSettings([&](CZelCustomEraseDlg& dlg) {
        textCursor = dlg.Item<QLineEdit>(IDC_CUSTOM_TEXT)->cursorPosition();
        signatureCursor = dlg.Item<QLineEdit>(IDC_SIGNATURE)->cursorPosition();
    });
    EXPECT_EQ(textCursor, 0);
    EXPECT_EQ(signatureCursor, 0);
}

}  // namespace
