#include "report/certificate_pdf.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "report/report_files.h"

namespace report {

bool CertificatePdfAvailable() {
    return true;
}

namespace {

QString Q(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), utf8.size());
}

QString Grouped(std::uint64_t value) {
    std::string digits = std::to_string(value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return Q(out);
}

QString Duration(TimePoint from, TimePoint to) {
    if (from == TimePoint{} || to == TimePoint{} || to < from)
        return "-";
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

QString TimeText(TimePoint time) {
    return time == TimePoint{} ? QString("-") : Q(FormatUtc(time)).replace('T', ' ');
}

QString ValueOr(const std::string& text) {
    return text.empty() ? QString("-") : Q(text);
}

// A page in millimetres, drawn top to bottom; a new page begins when a block does not fit.
class Sheet {
  public:
    explicit Sheet(QPdfWriter& writer) : m_writer(writer), m_painter(&writer) {
        const QRectF page = writer.pageLayout().paintRect(QPageLayout::Millimeter);
        m_scale = writer.resolution() / 25.4;
        m_width = page.width();
        m_height = page.height();
        m_painter.scale(m_scale, m_scale);
    }

    double Width() const { return m_width; }

    // A font of `points` on paper: the painter draws in millimetres, so the size the font
    // would have in device pixels is scaled back.
    QFont Font(double points, bool bold) const {
        QFont font("DejaVu Sans");
        font.setPointSizeF(points / m_scale);
        font.setBold(bold);
        // No shaping, so no ligatures: "fi" stays two letters a reader (and a text search) can
        // find in the PDF.
        font.setStyleStrategy(QFont::PreferNoShaping);
        return font;
    }
    QPainter& Painter() { return m_painter; }

    void Ensure(double height) {
        if (m_y + height <= m_height - 12)
            return;
        Footer();
        m_writer.newPage();
        m_y = 0;
        ++m_page;
    }

    void Text(const QString& text, double size, bool bold, double height,
              Qt::Alignment align = Qt::AlignLeft, QColor colour = Qt::black) {
        Ensure(height);
        m_painter.setFont(Font(size, bold));
        m_painter.setPen(colour);
        m_painter.drawText(QRectF(0, m_y, m_width, height), align | Qt::AlignVCenter, text);
        m_y += height;
    }

    void Wrapped(const QString& text, double size, bool bold = false) {
        m_painter.setFont(Font(size, bold));
        const QRectF bound = m_painter.boundingRect(QRectF(0, 0, m_width, 1000),
                                                    Qt::TextWordWrap | Qt::AlignLeft, text);
        Ensure(bound.height() + 1);
        m_painter.setPen(Qt::black);
        m_painter.drawText(QRectF(0, m_y, m_width, bound.height() + 1),
                           Qt::TextWordWrap | Qt::AlignLeft, text);
        m_y += bound.height() + 1.5;
    }

    void Heading(const QString& text) {
        Ensure(16);
        m_y += 3;
        Text(text, 11, true, 7, Qt::AlignLeft, QColor(0x20, 0x3a, 0x60));
        m_painter.setPen(QPen(QColor(0x20, 0x3a, 0x60), 0.4));
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_width, m_y));
        m_y += 1.5;
    }

    // Rows of label and value, two columns of a table.
    void Pairs(const std::vector<std::pair<QString, QString>>& rows) {
        const QFont label = Font(8.5, true), value = Font(8.5, false);
        const double labelWidth = 48, rowHeight = 5.6;
        for (const auto& [name, text] : rows) {
            m_painter.setFont(value);
            const QRectF bound =
                m_painter.boundingRect(QRectF(0, 0, m_width - labelWidth - 4, 1000),
                                       Qt::TextWrapAnywhere | Qt::AlignLeft, text);
            const double height = std::max(rowHeight, bound.height() + 1.6);
            Ensure(height);
            m_painter.setPen(QPen(QColor(0xc8, 0xcc, 0xd4), 0.2));
            m_painter.drawLine(QPointF(0, m_y + height), QPointF(m_width, m_y + height));
            m_painter.setPen(Qt::black);
            m_painter.setFont(label);
            m_painter.drawText(QRectF(1, m_y, labelWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                               name);
            m_painter.setFont(value);
            m_painter.drawText(QRectF(labelWidth + 2, m_y + 0.8, m_width - labelWidth - 4, height),
                               Qt::TextWrapAnywhere | Qt::AlignLeft, text);
            m_y += height;
        }
    }

    // A table with a header row; column widths in millimetres.
    void Table(const std::vector<QString>& header, const std::vector<double>& widths,
               const std::vector<std::vector<QString>>& rows) {
        QFont font = Font(7.5, false);
        const double rowHeight = 5;
        auto row = [&](const std::vector<QString>& cells, bool head) {
            Ensure(rowHeight);
            if (head) {
                m_painter.fillRect(QRectF(0, m_y, m_width, rowHeight), QColor(0xe6, 0xea, 0xf0));
            }
            font.setBold(head);
            m_painter.setFont(font);
            m_painter.setPen(Qt::black);
            double x = 0;
            for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
                m_painter.drawText(QRectF(x + 1, m_y, widths[i] - 2, rowHeight),
                                   Qt::AlignLeft | Qt::AlignVCenter, cells[i]);
                x += widths[i];
            }
            m_painter.setPen(QPen(QColor(0xc8, 0xcc, 0xd4), 0.2));
            m_painter.drawLine(QPointF(0, m_y + rowHeight), QPointF(m_width, m_y + rowHeight));
            m_y += rowHeight;
        };
        row(header, true);
        for (const auto& cells : rows)
            row(cells, false);
    }

    void Box(const QString& text, QColor fill) {
        m_painter.setFont(Font(10, true));
        const QRectF bound = m_painter.boundingRect(QRectF(0, 0, m_width - 8, 1000),
                                                    Qt::TextWordWrap | Qt::AlignLeft, text);
        const double height = bound.height() + 6;
        Ensure(height + 2);
        m_painter.fillRect(QRectF(0, m_y, m_width, height), fill);
        m_painter.setPen(Qt::black);
        m_painter.drawText(QRectF(4, m_y + 3, m_width - 8, height - 6),
                           Qt::TextWordWrap | Qt::AlignLeft, text);
        m_y += height + 2;
    }

    void SignatureLines(const std::vector<QString>& roles) {
        Ensure(34);
        m_y += 6;
        m_painter.setFont(Font(8, false));
        const double column = m_width / roles.size();
        for (std::size_t i = 0; i < roles.size(); ++i) {
            const double x = i * column;
            m_painter.setPen(Qt::black);
            m_painter.drawText(QRectF(x, m_y, column - 8, 5), Qt::AlignLeft, roles[i]);
            for (int line = 0; line < 3; ++line) {
                const double y = m_y + 13 + line * 8;
                m_painter.setPen(QPen(Qt::black, 0.3));
                m_painter.drawLine(QPointF(x, y), QPointF(x + column - 10, y));
                m_painter.setPen(QColor(0x60, 0x60, 0x60));
                static const char* const kWhat[] = {"Name", "Signature", "Date"};
                m_painter.drawText(QRectF(x, y + 0.5, column - 10, 4), Qt::AlignLeft, kWhat[line]);
            }
        }
        m_y += 40;
    }

    void Footer() {
        m_painter.setFont(Font(7, false));
        m_painter.setPen(QColor(0x60, 0x60, 0x60));
        m_painter.drawText(QRectF(0, m_height - 8, m_width, 6), Qt::AlignLeft | Qt::AlignVCenter,
                           m_footer);
        m_painter.drawText(QRectF(0, m_height - 8, m_width, 6), Qt::AlignRight | Qt::AlignVCenter,
                           QString("Page %1").arg(m_page));
    }

    void SetFooter(const QString& text) { m_footer = text; }
    void Finish() {
        Footer();
        m_painter.end();
    }

  private:
    QPdfWriter& m_writer;
    QPainter m_painter;
    double m_scale = 1, m_width = 0, m_height = 0, m_y = 0;
    int m_page = 1;
    QString m_footer;
};

QColor OutcomeColour(Outcome outcome) {
    switch (outcome) {
        case Outcome::completed:
            return QColor(0xd8, 0xf0, 0xd8);
        case Outcome::completedWithErrors:
        case Outcome::verificationFailed:
            return QColor(0xfa, 0xe8, 0xc8);
        default:
            return QColor(0xf6, 0xd0, 0xd0);
    }
}

void Draw(QPdfWriter& writer, const Report& r, const std::string& fingerprint) {
    Sheet sheet(writer);
    sheet.SetFooter(
        Q(r.toolName + " " + r.toolVersion + " - " + r.disk.device + " - " + FormatUtc(r.started)));
    sheet.Text("Certificate of Disk Erasure", 20, true, 11);
    sheet.Text("Media sanitization record: " + Q(r.sanitizationType) + " (" +
                   Q(r.sanitizationMethod) + ")",
               9.5, false, 6, Qt::AlignLeft, QColor(0x40, 0x40, 0x40));

    sheet.Box("Result: " + Q(OutcomeName(r.outcome)) + ".  " + Q(OutcomeSentence(r)),
              OutcomeColour(r.outcome));

    sheet.Heading("Disk");
    const Disk& d = r.disk;
    sheet.Pairs({
        {"Device", Q(d.device) + (d.image ? " (image file)" : "")},
        {"Vendor / model", ValueOr(d.vendor.empty() ? d.model : d.vendor + " " + d.model)},
        {"Serial number", ValueOr(d.serial)},
        {"Firmware revision", ValueOr(d.firmware)},
        {"Bus", ValueOr(d.bus)},
        {"Capacity", Grouped(d.CapacityBytes()) + " bytes (" + Grouped(d.sectors) + " sectors of " +
                         Grouped(d.sectorSize) + " bytes)"},
        {"Media", ValueOr(d.media)},
    });

    sheet.Heading("Erasure");
    sheet.Pairs({
        {"Method", Q(r.schemeTitle) + " [" + Q(r.schemeName) + "]"},
        {"Passes", Grouped(r.passCount)},
        {"Random source", ValueOr(r.generator)},
        {"Started (UTC)", TimeText(r.started)},
        {"Ended (UTC)", TimeText(r.ended)},
        {"Duration", Duration(r.started, r.ended)},
        {"Sector errors", Grouped(r.sectorErrors)},
        {"Tool", Q(r.toolName + " " + r.toolVersion)},
        {"Host", ValueOr(r.host)},
        {"Operator", ValueOr(r.operatorName)},
    });

    sheet.Heading("Verification");
    const Verification& v = r.verification;
    std::vector<std::pair<QString, QString>> verify = {{"Method", Q(VerifyMethodName(v.method))}};
    if (v.method != VerifyMethod::none) {
        verify.push_back({"Result", (v.mismatches || v.readErrors) ? "failed" : "passed"});
        verify.push_back({"Sectors checked", Grouped(v.sectorsChecked)});
        verify.push_back({"Mismatches", Grouped(v.mismatches)});
        verify.push_back({"Read errors", Grouped(v.readErrors)});
        if (v.method == VerifyMethod::sampled) {
            verify.push_back({"Subsections", Grouped(v.subsections)});
        }
    }
    sheet.Pairs(verify);

    if (!r.warnings.empty()) {
        sheet.Heading("Warnings");
        for (const std::string& w : r.warnings)
            sheet.Wrapped(Q("- " + w), 8.5);
    }

    sheet.Heading("Evidence");
    sheet.Pairs({
        {"Erase log", ValueOr(r.logPath)},
        {"Log SHA-256", ValueOr(r.logSha256)},
        {"Report signed by", fingerprint.empty() ? QString("not signed") : Q(fingerprint)},
    });

    sheet.Heading("Passes");
    std::vector<std::vector<QString>> rows;
    for (const Pass& p : r.passes) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.1f", p.RateMBps());
        rows.push_back({QString::number(p.number), p.write ? "write" : "read", Q(p.pattern),
                        TimeText(p.started), Duration(p.started, p.ended), rate,
                        Grouped(p.sectorErrors), p.completed ? "yes" : "no"});
    }
    const double w = sheet.Width();
    sheet.Table({"Pass", "Kind", "Pattern", "Started (UTC)", "Duration", "MB/s", "Errors", "Done"},
                {w * 0.07, w * 0.08, w * 0.25, w * 0.22, w * 0.11, w * 0.09, w * 0.09, w * 0.09},
                rows);

    sheet.Heading("Certification");
    sheet.Wrapped(
        "The undersigned certify that the disk named above was sanitized as this "
        "record states, and that the record was checked against the disk's label.",
        8.5);
    sheet.SignatureLines({"Operator", "Validator"});
    sheet.Finish();
}

void EnsureGuiApplication() {
    if (QGuiApplication::instance())
        return;
    // Drawing text needs the font database of an application object; a headless program
    // gets an offscreen one that lives until it ends.
    static int argc = 1;
    static char name[] = "zelwipe";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes about a desktop session it does not need (no XDG_RUNTIME_DIR for root, and
    // the like) are no business of the operator's.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace

std::string CertificatePdfBytes(const Report& report, const std::string& fingerprint) {
    EnsureGuiApplication();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 16, 18, 14), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle("Certificate of Disk Erasure - " + Q(report.disk.device));
        writer.setCreator(Q(report.toolName + " " + report.toolVersion));
        Draw(writer, report, fingerprint);
    }
    const QByteArray bytes = buffer.data();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool WriteCertificatePdf(const Report& report, const std::string& path,
                         const std::string& fingerprint, std::string* error) {
    return WriteNewFile(path, CertificatePdfBytes(report, fingerprint), error);
}

}  // namespace report
