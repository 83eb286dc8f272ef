// Case-insensitive search and masking on any pair of texts: matches lie inside the text on
// whole characters, and masking keeps the text's length.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "shell/caseless_text.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    // The pattern is the text before the first NUL byte, the searched text the rest.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString pattern = QString::fromUtf8(split < 0 ? QByteArray() : bytes.left(split));
    const QString text = QString::fromUtf8(split < 0 ? bytes : bytes.mid(split + 1));

    gleanwell::CaselessText caseless(text);
    for (qsizetype from = 0;;) {
        const gleanwell::CaselessText::Span span = caseless.Find(pattern, from);
        if (!span.Found()) {
            break;
        }
        Check(span.start >= from && span.length > 0 && span.start + span.length <= text.size());
        Check(!text[span.start].isLowSurrogate());
        from = span.start + span.length;
    }
    caseless.MaskAll(pattern, u'*');
    Check(caseless.Text().size() == text.size());
    caseless.ReplaceAll(pattern, QStringLiteral("ab"));
    return 0;
}
