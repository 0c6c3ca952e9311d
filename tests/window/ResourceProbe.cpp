/*
 * Reads file version records and cursor pictures with system calls, for the window tests.
 * ReadFileVersion loads a file's version record. It takes the "FileVersion" string from the string
 * table of the first listed translation, and the four numbers from the fixed block.
 * SameCursorPicture compares two cursors by hot spot and by mask and colour bitmap bits, so two
 * separately loaded copies of the same cursor compare equal even though their handles differ.
 */
#include "ResourceProbe.h"

#include <cstdio>
#include <vector>

namespace corvane::testing {

namespace {

// The first translation entry gives the language and code page that name the string table. For
// example, 0x0409 and 0x04b0 build "\StringFileInfo\040904b0\FileVersion".
std::string StringOf(std::vector<char>& record, const char* name) {
    struct {
        WORD Language;
        WORD CodePage;
    }* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(record.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < 4)
        return "";
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->Language,
                  translation->CodePage, name);
    char* text = nullptr;
    if (!VerQueryValueA(record.data(), path, reinterpret_cast<void**>(&text), &length)) return "";
    return text != nullptr ? text : "";
}

// Copies bmWidthBytes times bmHeight bytes. A null handle, such as the colour bitmap of a
// monochrome cursor, gives an empty vector on both sides of the comparison.
std::vector<BYTE> BitmapBits(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || !GetObjectA(bitmap, sizeof info, &info)) return {};
    std::vector<BYTE> bits(static_cast<size_t>(info.bmWidthBytes) * info.bmHeight);
    GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data());
    return bits;
}

struct TCursorPicture {
    DWORD HotX = 0;
    DWORD HotY = 0;
    std::vector<BYTE> Mask;
    std::vector<BYTE> Color;
};

TCursorPicture PictureOf(HCURSOR cursor) {
    TCursorPicture picture;
    ICONINFO info{};
    if (cursor == nullptr || !GetIconInfo(cursor, &info)) return picture;
    picture = {info.xHotspot, info.yHotspot, BitmapBits(info.hbmMask), BitmapBits(info.hbmColor)};
    // GetIconInfo hands the caller its own bitmaps, which are deleted once their bits are copied.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return picture;
}

}  // namespace

TFileVersion ReadFileVersion(const std::string& path) {
    TFileVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // No version record, or one that cannot be read, leaves Text empty and all Fixed numbers 0.
    if (size == 0) return version;
    std::vector<char> record(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, record.data())) return version;
    version.Text = StringOf(record, "FileVersion");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(record.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr)
        version.Fixed = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                         HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS)};
    return version;
}

std::string ModulePath(HMODULE module) {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A failed call returns length 0, which gives an empty path.
    return std::string(path, length);
}

bool SameCursorPicture(HCURSOR a, HCURSOR b) {
    const TCursorPicture first = PictureOf(a);
    const TCursorPicture second = PictureOf(b);
    // A non-empty mask is required, so two null or unreadable cursors never count as equal.
    return !first.Mask.empty() && first.HotX == second.HotX && first.HotY == second.HotY &&
           first.Mask == second.Mask && first.Color == second.Color;
}

HCURSOR CurrentCursor() {
    CURSORINFO info{};
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) ? info.hCursor : nullptr;
}

}  // namespace corvane::testing
