// The demo's resumes: one candidate's resume as a few sections, written out the way office
// programs save them: a Windows text file, an RTF document from a word processor, or an HTML
// page.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace gleanwell::demo {

struct ResumeJob {
    QString title;
    QString employer;
    QString place;
    QString period;  // "2016 - present"
    QStringList duties;
};

struct ResumeSkillLine {
    QString label;  // "Clinical"
    QStringList skills;
};

struct Resume {
    QString name;
    QStringList contactLines;  // address, then phone and e-mail
    QString headline;          // "Registered Nurse"
    QString profile;           // a short paragraph
    std::vector<ResumeSkillLine> skills;
    std::vector<ResumeJob> jobs;
    QStringList education;
    QString languages;  // empty when the resume names none
};

// How a text file or a web page is encoded.
enum class TextEncoding {
    Windows1252,  // as Notepad and older Word versions save ("ANSI")
    Utf8,
    Utf8WithBom,  // as newer Notepad versions save
};

// The resume as plain text with CR LF line breaks.
QByteArray WritePlainText(const Resume& resume, TextEncoding encoding);

// The resume as an RTF document (Windows-1252, with \u escapes for other characters).
QByteArray WriteRtf(const Resume& resume);

// The resume as an HTML page that declares its encoding (UTF-8 or Windows-1252).
QByteArray WriteHtml(const Resume& resume, TextEncoding encoding);

}  // namespace gleanwell::demo
