/*
 * Opens a ZIP container held in memory with libzip and inflates its entries under limits on entry
 * size, compression ratio and the running total. The libzip archive sits behind Handle so that
 * zip.h stays out of the header. Once the open succeeds the archive owns its source, which is why
 * the constructor frees the source only on failure. Read adds each inflated entry to m_totalRead,
 * so the total limit spans every read made through one object.
 */
#include "zip_archive.h"

#include <zip.h>

#include <algorithm>

#include "converter.h"

namespace gleanwell::rendax {

namespace {

struct ZipCloser {
    // zip_discard closes without writing anything back, which fits an archive opened read-only.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipArchive::Handle {
    std::unique_ptr<zip_t, ZipCloser> archive;
};

ZipArchive::ZipArchive(std::string_view bytes, std::string_view formatName)
    : m_handle(std::make_unique<Handle>()), m_formatName(formatName) {
    zip_error_t error;
    zip_error_init(&error);
    // The flag 0 leaves the buffer owned by the caller, so the bytes must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        throw ConversionError("The " + m_formatName + " document cannot be read");
    }
    m_handle->archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!m_handle->archive) {
        zip_source_free(source);  // only freed by us when the open failed
        throw ConversionError("The " + m_formatName +
                              " document is damaged (its ZIP container cannot be read)");
    }
    const zip_int64_t entries = zip_get_num_entries(m_handle->archive.get(), 0);
    // A negative count is libzip's error result and is refused like a count over the limit.
    if (entries < 0 || static_cast<std::size_t>(entries) > kMaxZipEntries) {
        throw ConversionError("The " + m_formatName + " document holds too many parts");
    }
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::Contains(const std::string& name) const {
    return zip_name_locate(m_handle->archive.get(), name.c_str(), 0) >= 0;
}

std::optional<std::string> ZipArchive::Read(const std::string& name) {
    zip_t* archive = m_handle->archive.get();
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index < 0) {
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
        throw ConversionError("The " + m_formatName + " document is damaged (" + name + ")");
    }
    const std::string tooLarge =
        "The " + m_formatName + " document is too large once uncompressed (a ZIP bomb?)";
    // Subtracting from the remaining allowance keeps m_totalRead + size from overflowing;
    // m_totalRead stays within the total limit because every read passes this test first.
    if (stat.size > kMaxZipEntryBytes || stat.size > kMaxZipTotalBytes - m_totalRead) {
        throw ConversionError(tooLarge);
    }
    // Deflate reaches about 1000:1 at most on real data; XML parts rarely pass 50:1.
    if (stat.size > zip_uint64_t{1024} * 1024 &&
        stat.size / std::max<zip_uint64_t>(stat.comp_size, 1) > kMaxZipRatio) {
        // Only entries above 1 MiB are ratio-checked: a 2 MiB entry stored in 8 KiB inflates 256
        // times and is refused, being over 200.
        throw ConversionError(tooLarge);
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(
        zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive));
        // These codes all mean the entry is encrypted, so they are reported as protection rather
        // than damage.
        if (code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD) {
            throw ConversionError("The " + m_formatName + " document is password-protected");
        }
        throw ConversionError("The " + m_formatName + " document is damaged (" + name + ")");
    }
    // The sizes in the directory may lie: read no more than was announced, and one byte more
    // to notice a longer stream.
    std::string content(static_cast<std::size_t>(stat.size) + 1, '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const zip_int64_t n = zip_fread(file.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            throw ConversionError("The " + m_formatName + " document is damaged (" + name + ")");
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // done reaches size + 1 only when the stream outran the announced size; a shorter stream is
    // kept as far as it was read.
    if (done > stat.size) {
        throw ConversionError(tooLarge);
    }
    content.resize(done);
    m_totalRead += done;
    return content;
}

}  // namespace gleanwell::rendax
