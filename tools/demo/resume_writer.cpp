#include "resume_writer.h"

#include "platform/windows_1252.h"

namespace gleanwell::demo {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A result of "?" is taken to mean ToWindows1252 could not map the character, so "?" itself is let
// through explicitly; without that it would count as unmappable.
bool FitsWindows1252(QChar c) {
    return c == u'?' || ToWindows1252(QString(c)) != "?";
}

// Utf8WithBom puts the three-byte UTF-8 byte order mark before the text; a value outside the three
// enumerators gives an empty array.
QByteArray Encode(const QString& text, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1252:
            return ToWindows1252(text);
        case TextEncoding::Utf8:
            return text.toUtf8();
        case TextEncoding::Utf8WithBom:
            return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    }
    return {};
}

// Joins title, employer and place with ", " for the plain-text heading only; the RTF and HTML
// writers lay out the same parts themselves.
QString JobHeading(const ResumeJob& job) {
    return job.title + QStringLiteral(", ") + job.employer + QStringLiteral(", ") + job.place;
}

// RTF text: the three special characters escaped, Windows-1252 characters as \'hh, the rest
// as \uN with "?" for readers that do not know \u.
QString RtfText(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x80) {
            out += c;
        } else if (FitsWindows1252(c)) {
            // The character's single Windows-1252 byte as two lowercase hex digits, so U+00E9 (é)
            // gives \'e9.
            const auto byte = static_cast<unsigned char>(ToWindows1252(QString(c)).at(0));
            out += QStringLiteral("\\'%1").arg(byte, 2, 16, QChar(u'0'));
        } else {
            out += QStringLiteral("\\u%1?").arg(static_cast<qint16>(c.unicode()));
        }
    }
    return out;
}

QString HtmlText(const QString& text, TextEncoding encoding) {
    // toHtmlEscaped covers <, >, & and ", which is all that UTF-8 output needs.
    QString out = text.toHtmlEscaped();
    if (encoding != TextEncoding::Windows1252) {
        return out;
    }
    QString safe;
    for (const QChar c : out) {
        if (c.unicode() < 0x80 || FitsWindows1252(c)) {
            safe += c;
        } else {
            // A character Windows-1252 cannot hold becomes a decimal reference, so U+0142 gives
            // &#322; and the page stays true to its declared charset.
            safe += QStringLiteral("&#%1;").arg(c.unicode());
        }
    }
    return safe;
}

}  // namespace

// Each section is a capitalised heading followed by its lines, with an empty line between
// sections; the profile stays one line however long it is.
QByteArray WritePlainText(const Resume& resume, TextEncoding encoding) {
    QStringList lines;
    lines << resume.name.toUpper();
    lines << resume.contactLines;
    lines << QString() << resume.headline << QString();
    lines << QStringLiteral("PROFILE") << resume.profile << QString();
    lines << QStringLiteral("SKILLS");
    for (const ResumeSkillLine& line : resume.skills) {
        lines << line.label + QStringLiteral(": ") + line.skills.join(QStringLiteral(", "));
    }
    lines << QString() << QStringLiteral("EXPERIENCE");
    for (const ResumeJob& job : resume.jobs) {
        lines << JobHeading(job) + QStringLiteral("    ") + job.period;
        for (const QString& duty : job.duties) {
            lines << QStringLiteral("  - ") + duty;
        }
        // The empty line after each job also separates the last job from EDUCATION.
        lines << QString();
    }
    lines << QStringLiteral("EDUCATION") << resume.education;
    if (!resume.languages.isEmpty()) {
        lines << QString() << QStringLiteral("LANGUAGES") << resume.languages;
    }
    // Joining with CR LF and then appending one more ends every line, the last included, with CR
    // LF.
    return Encode(lines.join(kCrLf) + kCrLf, encoding);
}

QByteArray WriteRtf(const Resume& resume) {
    // Headings are passed in as fixed ASCII words, so they skip RtfText.
    const QString heading = QStringLiteral("\\pard\\sb240\\sa60\\b\\fs24 %1\\b0\\fs22\\par\r\n");
    // A bullet paragraph drawn in font f1 with a hanging indent: the left indent is 720 twips and
    // the first line is pulled back 360.
    const QString bullet = QStringLiteral(
        "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
        "\\fi-360\\li720\\sa40 %1\\par\r\n");
    QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033"
        "{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\r\n");
    rtf += QStringLiteral("\\pard\\qc\\sa60\\b\\f0\\fs32 %1\\b0\\fs22\\par\r\n")
               .arg(RtfText(resume.name));
    for (const QString& line : resume.contactLines) {
        rtf += QStringLiteral("\\qc %1\\par\r\n").arg(RtfText(line));
    }
    rtf += QStringLiteral("\\qc\\i %1\\i0\\par\r\n").arg(RtfText(resume.headline));
    rtf += heading.arg(QStringLiteral("PROFILE"));
    rtf += QStringLiteral("\\pard\\sa120 %1\\par\r\n").arg(RtfText(resume.profile));
    rtf += heading.arg(QStringLiteral("SKILLS"));
    for (const ResumeSkillLine& line : resume.skills) {
        // The two-argument arg fills both places in one pass, so a "%1" inside resume text is not
        // replaced in turn.
        rtf += QStringLiteral("\\pard\\sa40{\\b %1:} %2\\par\r\n")
                   .arg(RtfText(line.label), RtfText(line.skills.join(QStringLiteral(", "))));
    }
    rtf += heading.arg(QStringLiteral("EXPERIENCE"));
    for (const ResumeJob& job : resume.jobs) {
        // The tab stop at 7200 twips puts the period on the job's heading line, after the place.
        rtf += QStringLiteral("\\pard\\sb120\\tx7200{\\b %1}, %2, %3\\tab %4\\par\r\n")
                   .arg(RtfText(job.title), RtfText(job.employer), RtfText(job.place),
                        RtfText(job.period));
        for (const QString& duty : job.duties) {
            rtf += bullet.arg(RtfText(duty));
        }
    }
    rtf += heading.arg(QStringLiteral("EDUCATION"));
    for (const QString& line : resume.education) {
        rtf += QStringLiteral("\\pard\\sa40 %1\\par\r\n").arg(RtfText(line));
    }
    if (!resume.languages.isEmpty()) {
        rtf += heading.arg(QStringLiteral("LANGUAGES"));
        rtf += QStringLiteral("\\pard\\sa40 %1\\par\r\n").arg(RtfText(resume.languages));
    }
    rtf += QStringLiteral("}\r\n");
    return rtf.toLatin1();  // only ASCII is left after the escapes
}

QByteArray WriteHtml(const Resume& resume, TextEncoding encoding) {
    const auto text = [encoding](const QString& value) { return HtmlText(value, encoding); };
    // ansi picks both the charset the page declares and the encoding applied at the end, so the
    // two agree; Utf8 and Utf8WithBom give the same bytes here, with no byte order mark.
    const bool ansi = encoding == TextEncoding::Windows1252;
    QString html = QStringLiteral("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n");
    html += ansi ? QStringLiteral(
                       "<meta http-equiv=\"Content-Type\" "
                       "content=\"text/html; charset=windows-1252\">\r\n")
                 : QStringLiteral("<meta charset=\"utf-8\">\r\n");
    html += QStringLiteral("<title>Resume - %1</title>\r\n").arg(text(resume.name));
    html += QStringLiteral(
        "<style>body { font-family: Calibri, sans-serif; } "
        "h2 { border-bottom: 1px solid #888; }</style>\r\n</head>\r\n<body>\r\n");
    html += QStringLiteral("<h1>%1</h1>\r\n<p>").arg(text(resume.name));
    QStringList contact;
    for (const QString& line : resume.contactLines) {
        contact << text(line);
    }
    // The contact lines share one paragraph, separated by <br>.
    html += contact.join(QStringLiteral("<br>\r\n")) + QStringLiteral("</p>\r\n");
    html += QStringLiteral("<p><b>%1</b></p>\r\n").arg(text(resume.headline));
    html += QStringLiteral("<h2>Profile</h2>\r\n<p>%1</p>\r\n").arg(text(resume.profile));
    html += QStringLiteral("<h2>Skills</h2>\r\n<ul>\r\n");
    for (const ResumeSkillLine& line : resume.skills) {
        html += QStringLiteral("<li><b>%1:</b> %2</li>\r\n")
                    .arg(text(line.label), text(line.skills.join(QStringLiteral(", "))));
    }
    html += QStringLiteral("</ul>\r\n<h2>Experience</h2>\r\n");
    for (const ResumeJob& job : resume.jobs) {
        html += QStringLiteral("<h3>%1, %2</h3>\r\n<p><i>%3, %4</i></p>\r\n<ul>\r\n")
                    .arg(text(job.title), text(job.employer), text(job.place), text(job.period));
        for (const QString& duty : job.duties) {
            html += QStringLiteral("<li>%1</li>\r\n").arg(text(duty));
        }
        html += QStringLiteral("</ul>\r\n");
    }
    html += QStringLiteral("<h2>Education</h2>\r\n");
    for (const QString& line : resume.education) {
        html += QStringLiteral("<p>%1</p>\r\n").arg(text(line));
    }
    if (!resume.languages.isEmpty()) {
        html += QStringLiteral("<h2>Languages</h2>\r\n<p>%1</p>\r\n").arg(text(resume.languages));
    }
    html += QStringLiteral("</body>\r\n</html>\r\n");
    return ansi ? ToWindows1252(html) : html.toUtf8();
}

}  // namespace gleanwell::demo
