/*
 * Reads a file's version resource: the whole resource is loaded into one buffer, its fixed root
 * block is optionally copied into caller memory, and a named string is looked up under the first
 * translation the resource lists. Any failure gives an empty string.
 */
#include "platform/VersionResource.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace corvane::platform {

namespace {

constexpr const char* kRootBlock = "\\";
constexpr const char* kTranslationBlock = "\\VarFileInfo\\Translation";
// Each of language and code page is four hex digits, e.g. 0x0012 and 0x0034 give "00120034".
constexpr const char* kStringPathFormat = "\\StringFileInfo\\%04X%04X\\%s";

struct TTranslation {
    WORD Language;
    WORD CodePage;
};

bool QueryBlock(std::vector<char>& resource, const char* path, void** block, UINT* length) {
    *block = nullptr;
    *length = 0;
    // VerQueryValueA may succeed yet give a null block, so both are checked.
    return VerQueryValueA(resource.data(), path, block, length) && *block != nullptr;
}

void CopyFixedInfo(std::vector<char>& resource, void* fixedInfo, size_t fixedInfoSize) {
    void* block = nullptr;
    UINT length = 0;
    if (fixedInfo == nullptr || !QueryBlock(resource, kRootBlock, &block, &length)) return;
    // Copies at most fixedInfoSize bytes; a shorter block fills only its own length and leaves the
    // rest of the caller's buffer as it was.
    std::memcpy(fixedInfo, block, length < fixedInfoSize ? length : fixedInfoSize);
}

std::string StringPath(const TTranslation& translation, const std::string& stringName) {
    const char* name = stringName.c_str();
    const int size = std::snprintf(nullptr, 0, kStringPathFormat, translation.Language,
                                   translation.CodePage, name);
    // The first snprintf only measures; a negative size means formatting failed.
    if (size < 0) return std::string();
    std::vector<char> path(static_cast<size_t>(size) + 1);
    std::snprintf(path.data(), path.size(), kStringPathFormat, translation.Language,
                  translation.CodePage, name);
    return std::string(path.data(), static_cast<size_t>(size));
}

std::string QueryString(std::vector<char>& resource, const std::string& stringName) {
    void* block = nullptr;
    UINT length = 0;
    // The translation table must hold at least one entry, and only the first is used.
    if (!QueryBlock(resource, kTranslationBlock, &block, &length) || length < sizeof(TTranslation))
        return std::string();
    TTranslation translation{};
    std::memcpy(&translation, block, sizeof translation);
    const std::string path = StringPath(translation, stringName);
    if (path.empty() || !QueryBlock(resource, path.c_str(), &block, &length)) return std::string();
    const char* text = static_cast<const char*>(block);
    // strnlen keeps the copy within length even when the text has no terminator inside the block.
    return std::string(text, strnlen(text, length));
}

}  // namespace

std::string ReadVersionString(const std::string& fileName, const std::string& stringName,
                              void* fixedInfo, size_t fixedInfoSize) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    // Size 0 means the file has no version resource or could not be read.
    if (size == 0) return std::string();
    std::vector<char> resource;
    // An allocation failure gives an empty string instead of an exception.
    try {
        resource.resize(size);
    } catch (const std::bad_alloc&) {
        return std::string();
    }
    if (!GetFileVersionInfoA(fileName.c_str(), 0, size, resource.data())) return std::string();
    CopyFixedInfo(resource, fixedInfo, fixedInfoSize);
    return QueryString(resource, stringName);
}

}  // namespace corvane::platform
