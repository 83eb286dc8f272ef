// Feeds arbitrary bytes to the ini reader and looks up the values the program reads.
#include "platform/ini_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gleanwell;
    const IniDocument ini =
        IniDocument::FromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const char* key : {"IniPath", "CorvaneDataPath", "CorvaneDataBase", "ResumeDir", ""}) {
        (void)ini.Value(QStringLiteral("General"), QString::fromLatin1(key));
    }
    (void)ini.Value(QString(), QString());
    return 0;
}
