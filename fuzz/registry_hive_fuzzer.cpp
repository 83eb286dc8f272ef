// Feeds arbitrary bytes to the ".reg" hive reader as one file, then reads the hive back the
// way the program does (key tests, values, the drive table and path conversion).
#include "platform/registry_hive.h"
#include "platform/windows_paths.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gleanwell;
    RegistryHive hive;
    hive.AddFileContents(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A second file over the first, as later hive files are merged.
    hive.AddFileContents("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Fuzz]\n");
    const QString appPaths = QStringLiteral(
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Corvane.exe");
    if (hive.HasKey(appPaths)) {
        if (const auto value = hive.Value(appPaths, {})) {
            (void)value->Utf16Text();
        }
    }
    for (const auto& [name, value] : hive.Values(kDriveTableKey.toString())) {
        (void)name;
        (void)value.Utf16Text();
    }
    const DriveTable drives = LoadDriveTable(hive);
    (void)ToNativePath(QStringLiteral("C:\\Docs\\cv.doc"), drives);
    (void)ToNativePath(QStringLiteral("\\\\files\\cv\\a.doc"), drives);
    return 0;
}
