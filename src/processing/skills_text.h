// Reading the skills file that the resume processor's Extract writes, and turning it into the
// summary text that goes into a candidate's `Summary` column.
//
// The file's layout (only what is read here):
//   <Consultants><Consultant><XMLResume><Skills>
//     <Category name="Finance"><Skill>Accounting</Skill><Skill>Payroll</Skill></Category>
//     <Category name="Tools"/>
//   </Skills></XMLResume></Consultant></Consultants>
// Element names below `Skills` do not matter: a category is any child of `Skills` (its first
// attribute is its name) and a skill any child of a category (its text is the skill).
#pragma once

#include <QString>

namespace pugi {
class xml_node;
}

namespace gleanwell {

// The summary text of the `XMLResume` elements among the grandchildren of the document element
// `Consultants` (the last one wins); empty when there is none. Throws gleanwell::Error when the
// file cannot be read or parsed, has no `Consultants` element, or (with an `XMLResume`) has no
// `Skills` element or a category without attributes.
QString GetSkillsFromXML(const QString& xmlFile);

// For each category of the first `Skills` element of the document: its name, ": ", its skills
// joined by ", ", and two CR LF line breaks. Throws gleanwell::Error as above.
QString FormatSkills(const pugi::xml_node& xmlResume);

}  // namespace gleanwell
