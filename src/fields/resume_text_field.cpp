/*
 * Finds and creates the candidate field that holds resume text in the host's fields customization
 * XML. GetResumeTextFieldName scans the Usage elements by XPath, splits each one's text at commas,
 * and reads DataField/ID beside the first match; any exception becomes an empty result.
 * AddResumeTextXField works through FieldDefinition handles of one FieldsDocument: it finds or
 * appends the tab on MainTab's caption, keeps an existing Usage, writes every property and
 * sub-property, and saves once at the end.
 */
#include "resume_text_field.h"

#include <QStringList>

#include "host/fields_document.h"
#include "shell/error.h"
#include "shell/prompts.h"
#include "shell/text_routines.h"

namespace gleanwell {

namespace {

const QString kResumeTextColumn = QStringLiteral("uuResumeText");
const QString kResumeTextTab = QStringLiteral("Resume Text");

// GetTokens reports only unpaired quotes, and no quote character is used here.
class NoPrompts : public Prompts {
  public:
    // Messages are dropped and every question is answered no or with empty text, so a GetTokens
    // call never waits on a user.
    void ShowMessage(const QString&, MessageIcon, const QString&) override {}
    bool AskYesNo(const QString&, const QString&) override { return false; }
    QString InputBox(const QString&, const QString&, const QString&, bool) override { return {}; }
};

// A token past the end reads as empty text: "ResumeText" alone gives an empty second token, so
// blinded becomes false.
QString Token(const QStringList& tokens, qsizetype index) {
    return index < tokens.size() ? tokens[index] : QString();
}

}  // namespace

QString GetResumeTextFieldName(const FieldsDocument& fields, bool& blinded) noexcept {
    try {
        NoPrompts prompts;
        for (const pugi::xpath_node& found : fields.Document().select_nodes("//Usage")) {
            const pugi::xml_node usage = found.node();
            QStringList tokens;
            GetTokens(ElementText(usage), QStringLiteral(","), tokens, QString(), false, prompts);
            if (Token(tokens, 0) != u"ResumeText") {
                continue;
            }
            blinded = Token(tokens, 1) == u"Blinded";
            // The first matching Usage ends the search, even when its field has no DataField/ID.
            return ElementText(usage.parent().child("DataField").child("ID"));
        }
    } catch (...) {
        // Lookups report failure by an empty result.
    }
    return {};
}

QString AddResumeTextXField(FieldsDocument& fields) {
    FieldDefinition mainTab = fields.GetField(QStringLiteral("MainTab"));
    if (mainTab.IsNull()) {
        throw Error(kFieldsNoSuchField, QStringLiteral("AddResumeTextXField"),
                    QStringLiteral("The fields customization file %1 has no MainTab field to "
                                   "add the Resume Text tab to.")
                        .arg(fields.Path()));
    }
    // A caption that already names the tab (an earlier run added it, or the user did) keeps its
    // tabs, and the field's controls go on that tab.
    const QString caption =
        mainTab.SubProperty(QStringLiteral("Control"), QStringLiteral("Caption"));
    const QStringList tabs = caption.isEmpty() ? QStringList() : caption.split(u'|');
    qsizetype tabIndex = -1;
    // When the caption names the tab twice, the first one wins.
    for (qsizetype i = 0; i < tabs.size() && tabIndex < 0; ++i) {
        if (tabs[i].trimmed().compare(kResumeTextTab, Qt::CaseInsensitive) == 0) {
            tabIndex = i;
        }
    }
    if (tabIndex < 0) {
        // Caption "General | Notes" has 2 names, so the new tab gets index 2 and TabNumber "3",
        // since TabNumber counts from 1.
        tabIndex = tabs.size();
        mainTab.SetSubProperty(QStringLiteral("Control"), QStringLiteral("Caption"),
                               caption + QStringLiteral(" | ") + kResumeTextTab, true);
    }
    const QString tabNumber = QString::number(tabIndex + 1);

    // An existing field keeps the flags of its usage ("ResumeText,Blinded" stays blinded).
    const FieldDefinition existing = fields.GetField(kResumeTextColumn);
    QString usage = QStringLiteral("ResumeText");
    if (!existing.IsNull()) {
        const QString current = existing.Property(QStringLiteral("Usage"));
        // section takes the text before the first comma, so "ResumeText,Blinded" is kept, while
        // "ResumeTextOld" or "Notes" is replaced by plain "ResumeText".
        if (current.section(u',', 0, 0) == usage) {
            usage = current;
        }
    }

    // Usage has to be read from the existing field before this point, because the settings written
    // below overwrite it.
    FieldDefinition field = fields.AddField(kResumeTextColumn, false);
    field.SetProperty(QStringLiteral("Properties"), QStringLiteral("5437"), true);
    field.SetProperty(QStringLiteral("Caption"), QStringLiteral("Resume Text:"), true);
    field.SetProperty(QStringLiteral("ListCaption"), QStringLiteral("Resume Text"), true);
    field.SetProperty(QStringLiteral("DefaultValue"), QString(), true);
    field.SetProperty(QStringLiteral("Usage"), usage, true);
    struct SubValue {
        const char* element;
        const char* name;
        QString value;
    };
    // The label sits left of the box on the same tab: starting at 165 with width 1005, it ends at
    // 1170, just before the box at 1200.
    const SubValue values[] = {
        {"DataField", "ID", kResumeTextColumn},
        {"Control", "ID", kResumeTextColumn},
        {"Control", "CType", QStringLiteral("TextBoxMultiLine")},
        {"Control", "TabNumber", tabNumber},
        {"Control", "Left", QStringLiteral("1200")},
        {"Control", "Top", QStringLiteral("240")},
        {"Control", "Width", QStringLiteral("7800")},
        {"Control", "Height", QStringLiteral("5760")},
        {"Label", "ID", kResumeTextColumn},
        {"Label", "CType", QStringLiteral("Label")},
        {"Label", "TabNumber", tabNumber},
        {"Label", "Left", QStringLiteral("165")},
        {"Label", "Top", QStringLiteral("285")},
        {"Label", "Width", QStringLiteral("1005")},
        {"Label", "Height", QStringLiteral("195")},
        {"Label", "Caption", QStringLiteral("Resume Text:")},
    };
    for (const SubValue& value : values) {
        field.SetSubProperty(QString::fromLatin1(value.element), QString::fromLatin1(value.name),
                             value.value, true);
    }
    // The save comes after all the writes, so an exception from any setter above leaves the file
    // on disk untouched by this call.
    fields.Save(QString(), false);
    return kResumeTextColumn;
}

}  // namespace gleanwell
