// Reading entries of a ZIP container held in memory (DOCX, ODT), within bounds: a container of
// more than kMaxZipEntries entries, an entry larger than kMaxZipEntryBytes once inflated, an
// entry that inflates more than kMaxZipRatio times its stored size, or entries read together
// beyond kMaxZipTotalBytes fail with ConversionError, so a zip bomb ends cleanly.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gleanwell::rendax {

inline constexpr std::size_t kMaxZipEntries = 10000;
inline constexpr std::size_t kMaxZipEntryBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kMaxZipTotalBytes = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kMaxZipRatio = 200;

class ZipArchive {
  public:
    // Opens the container. `bytes` must outlive the archive. Throws ConversionError when the
    // bytes are not a readable ZIP container or hold too many entries; `formatName` names the
    // document in messages ("DOCX").
    ZipArchive(std::string_view bytes, std::string_view formatName);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool Contains(const std::string& name) const;
    // The inflated entry, or nullopt when there is none of that name. Throws ConversionError
    // when the entry is damaged or breaks a bound.
    std::optional<std::string> Read(const std::string& name);

  private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::string m_formatName;
    std::size_t m_totalRead = 0;
};

}  // namespace gleanwell::rendax
