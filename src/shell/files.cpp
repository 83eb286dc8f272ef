#include "files.h"

#include "platform/file_search.h"
#include "text_routines.h"

namespace gleanwell {

bool FileExists(const QString& path) {
    if (IsBlank(GetFileNameFromPath(path))) {
        return false;
    }
    // Visible files first, then hidden ones too, as the Windows search with its two masks.
    return !FindFiles(path, HiddenFiles::Excluded).isEmpty() ||
           !FindFiles(path, HiddenFiles::Included).isEmpty();
}

void DeleteFile(const QString& path, long& errorNumber) {
    if (IsBlank(path)) {
        return;
    }
    const QStringList files = FindFiles(path, HiddenFiles::Excluded);
    if (files.isEmpty()) {
        return;
    }
    errorNumber = 0;
    for (const QString& file : files) {
        if (const int error = RemoveNativeFile(file); error != 0) {
            errorNumber = error;
            return;
        }
    }
}

}  // namespace gleanwell
