/*
 * Checks GetFullName and BlindTheResume against records that Record builds from a fixed column
 * list. GetFullName trims each name part and joins the non-blank ones with single spaces.
 * BlindTheResume returns a copy of the text in which each match of a name, phone, e-mail or
 * address value is overwritten with one asterisk per character, and the input is left untouched.
 * An error raised by the reader is expected to come out of BlindTheResume.
 */
#include "fields/blinding.h"

#include <gtest/gtest.h>
#include <QHash>

#include "shell/error.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// A candidate record: every column of the table, Null unless given.
FieldReader Record(const QHash<QString, QVariant>& values) {
    // Asking for any name outside this list throws error 3265, so reading an unexpected column
    // fails the case instead of yielding Null.
    static const QStringList kColumns = {
        "Title",    "FirstName", "MiddleName", "LastName",    "Suffix",   "EMail1",
        "EMail2",   "HomePhone", "WorkPhone",  "MobilePhone", "Address1", "Address2",
        "Address3", "City",      "State",      "ZipCode",     "Country"};
    return [values](const QString& column) -> QVariant {
        if (!kColumns.contains(column)) {
            throw Error(3265, QStringLiteral("DAO.Fields"),
                        QStringLiteral("Item not found in this collection."));
        }
        // A listed column that the case leaves out reads as a Null string QVariant, not an invalid
        // one.
        return values.value(column, QVariant(QMetaType::fromType<QString>()));
    };
}

TEST(GetFullName, JoinsTheNonEmptyPartsWithSingleSpaces) {
    struct Case {
        QHash<QString, QVariant> record;
        const char* fullName;
    };
    // Padding and blank parts add no spaces: a Title and FirstName padded with blanks come out
    // trimmed, a blank Suffix or MiddleName is dropped, and an empty record gives an empty name.
    const Case cases[] = {
        {{{"FirstName", "John"}, {"LastName", "Smith"}, {"Suffix", "Jr"}}, "John Smith Jr"},
        {{{"Title", " Dr. "}, {"FirstName", "  Ann  "}, {"MiddleName", "B"}}, "Dr. Ann B"},
        {{{"Title", "Ms"}, {"LastName", "Lee"}, {"Suffix", " "}}, "Ms Lee"},
        {{}, ""},
        {{{"MiddleName", "   "}, {"Suffix", "III"}}, "III"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullName);
        EXPECT_EQ(GetFullName(Record(c.record)), c.fullName);
    }
}

TEST(BlindTheResume, Cases) {
    const QHash<QString, QVariant> smith = {
        {"Title", "Mr"},
        {"FirstName", "John"},
        {"LastName", "Smith"},
        {"EMail1", "jd@mail.example.org"},
        {"HomePhone", "(555) 123-4567"},
        {"Address1", "12 Main St."},
        {"City", "Springfield"},
        {"State", "NY"},
        {"ZipCode", QVariant(10001)},
    };
    struct Case {
        const char* name;
        QHash<QString, QVariant> record;
        QString text;
        QString blinded;
    };
    // Matching ignores case and word boundaries, so a surname inside a longer word is masked and
    // the rest of the word is kept. The phone matches in three layouts and the e-mail only as a
    // whole. Two-letter address parts stay visible, and the integer ZipCode is compared as text.
    const Case cases[] = {
        {"whole name, any case, inside words", smith, "Mr JOHN SMITH, smithson, Johnny",
         "*************, *****son, ****ny"},
        {"telephone number three ways", smith, "Tel (555) 123-4567, 555.123.4567 or 5551234567.",
         "Tel **************, ***.***.**** or **********."},
        {"e-mail only whole", smith, "jd@mail.example.org; see mail.example.org",
         "*******************; see mail.example.org"},
        {"address whole and in parts, short parts kept", smith,
         "12 Main St. Springfield NY 10001; MAIN st", "*********** *********** NY *****; **** st"},
        {"nothing to mask", smith, "Experienced engineer.", "Experienced engineer."},
        {"contact columns all Null mask only the name",
         {{"FirstName", "Ada"}, {"LastName", "Lovelace"}},
         "Ada Lovelace, 12 Main St.",
         "************, 12 Main St."},
        {"non-ASCII names",
         {{"FirstName", QStringLiteral("José")}, {"LastName", QStringLiteral("MÜLLER")}},
         QStringLiteral("JOSÉ Müller; josé mu\u0308ller; Jose Muller"),
         QStringLiteral("***********; ************; Jose Muller")},
        {"sharp s",
         {{"LastName", QStringLiteral("Strauß")}},
         QStringLiteral("STRAUSS, strauß"),
         QStringLiteral("*******, ******")},
        {"Turkish capital I with and without its dot",
         {{"FirstName", QStringLiteral("İnce")}, {"City", QStringLiteral("Istanbul")}},
         QStringLiteral("INCE from İstanbul; ince, I\u0307nce, ISTANBUL, i\u0307stanbul"),
         QStringLiteral("**** from ********; ****, *****, ********, *********")},
        {"no values at all", {}, "Anything at all", "Anything at all"},
        {"empty resume", smith, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString original = c.text;
        const QString blinded = BlindTheResume(c.text, Record(c.record));
        EXPECT_EQ(blinded, c.blinded);
        EXPECT_EQ(blinded.size(), original.size());
        EXPECT_EQ(c.text, original);
    }
}

TEST(BlindTheResume, AMissingColumnIsRaised) {
    const FieldReader noEmail = [](const QString& column) -> QVariant {
        if (column == u"EMail2") {
            throw Error(3265, QStringLiteral("DAO.Fields"),
                        QStringLiteral("Item not found in this collection."));
        }
        return QStringLiteral("x");
    };
    EXPECT_THROW(BlindTheResume(QStringLiteral("text"), noEmail), Error);
}

}  // namespace
}  // namespace gleanwell
