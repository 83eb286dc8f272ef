/*
 * Reads the skills file with pugixml and turns it into summary text. GetSkillsFromXML loads and
 * checks the file, then hands each `XMLResume` element found two levels below `Consultants` to
 * FormatSkills. Each call overwrites the result, so only the last one counts. FormatSkills walks
 * the categories and their skills, and uses NodeText to collect each skill's text. Every failure
 * is raised as gleanwell::Error with code 91.
 */
#include "processing/skills_text.h"

#include "platform/windows_paths.h"
#include "shell/error.h"

#include <QFile>
#include <pugixml.hpp>

namespace gleanwell {

namespace {

const QString kSource = QStringLiteral("Gleanwell");

bool IsText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The node's whole text, as a DOM's `text` gives it: all text below it, in document order.
// Walked without recursion, so a deeply nested file cannot exhaust the stack.
QString NodeText(const pugi::xml_node& node) {
    // A text or CDATA node passed in directly is its own whole text.
    if (IsText(node)) {
        return QString::fromUtf8(node.value());
    }
    QString text;
    pugi::xml_node current = node.first_child();
    // This is a pre-order walk: go down to the first child when there is one, otherwise go on to
    // the next sibling, climbing first as far as needed.
    while (current) {
        if (IsText(current)) {
            text += QString::fromUtf8(current.value());
        }
        if (current.first_child()) {
            current = current.first_child();
            continue;
        }
        // Climb until an ancestor has a next sibling or the walk is back at `node`. For
        // `<Skill>a<b>c</b></Skill>`, after "c" the walk climbs from "c" to `b` and then to the
        // Skill, which ends it.
        while (current != node && !current.next_sibling()) {
            current = current.parent();
        }
        if (current == node) {
            break;
        }
        current = current.next_sibling();
    }
    return text;
}

// Only elements, text and CDATA count as nodes of the layout; comments and processing
// instructions are no categories or skills.
bool IsLayoutNode(const pugi::xml_node& node) {
    return node.type() == pugi::node_element || IsText(node);
}

}  // namespace

QString FormatSkills(const pugi::xml_node& xmlResume) {
    // The path starts at the document root, so the first `Skills` element of the whole document is
    // taken, whichever node is passed.
    const pugi::xml_node skills = xmlResume.select_node("//Skills").node();
    if (!skills) {
        throw Error(91, kSource, QStringLiteral("The skills file has no Skills element."));
    }
    QString text;
    for (const pugi::xml_node& category : skills.children()) {
        if (!IsLayoutNode(category)) {
            continue;
        }
        // The first attribute is taken whatever its name. A text or CDATA child of `Skills` has no
        // attributes, so it raises the error below.
        const pugi::xml_attribute name = category.first_attribute();
        if (!name) {
            throw Error(91, kSource,
                        QStringLiteral("A skill category of the skills file has no name."));
        }
        text += QString::fromUtf8(name.value()) + QStringLiteral(": ");
        for (const pugi::xml_node& skill : category.children()) {
            if (IsLayoutNode(skill)) {
                text += NodeText(skill) + QStringLiteral(", ");
            }
        }
        // This only removes the last skill's separator. An empty category ends in ": ", so
        // `<Category name="Tools"/>` gives "Tools: " followed by the line breaks.
        if (text.endsWith(QStringLiteral(", "))) {
            text.chop(2);
        }
        text += QStringLiteral("\r\n\r\n");
    }
    return text;
}

QString GetSkillsFromXML(const QString& xmlFile) {
    pugi::xml_document document;
    // load_file takes a narrow path, so the name is encoded in the local file-name encoding.
    const pugi::xml_parse_result parsed =
        document.load_file(QFile::encodeName(NativePath(xmlFile)).constData());
    if (!parsed) {
        throw Error(91, kSource,
                    QStringLiteral("The skills file %1 could not be read: %2 at offset %3.")
                        .arg(xmlFile, QString::fromUtf8(parsed.description()))
                        .arg(parsed.offset));
    }
    // The path is relative to the document node, so it matches only a document element named
    // `Consultants`.
    const pugi::xml_node consultants = document.select_node("Consultants").node();
    if (!consultants) {
        throw Error(91, kSource,
                    QStringLiteral("The skills file %1 has no Consultants element.").arg(xmlFile));
    }
    QString result;
    for (const pugi::xml_node& candidate : consultants.children()) {
        for (const pugi::xml_node& child : candidate.children()) {
            if (child.type() == pugi::node_element &&
                std::string_view(child.name()) == "XMLResume") {
                result = FormatSkills(child);
            }
        }
    }
    return result;
}

}  // namespace gleanwell
