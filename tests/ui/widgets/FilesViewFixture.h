// A files view on a skinned test form, inside a host element that answers
// the view mode, with a temporary folder for the listed files and helpers
// that write real, corrupt and oversized image files.
#pragma once

#include "base/core/CoreTypes.h"
#include "base/hash/Hashers.h"
#include "base/io/Streams.h"
#include "base/text/Utf.h"
#include "tests/base/TestSupport.h"
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/widgets/SkinnedFormFixture.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/filechooser/FolderFilesView.h"
#include "ui/widgets/panels/ImageLoadingThread.h"
#include "ui/widgets/skins/SkinIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qs_test {

// The element between the form and the view: it hosts the view like the
// file chooser does and answers the mode the test sets.
class TFilesViewTestHost : public TTestElement, public TFilesViewHost
{
    QS_CLASS(TFilesViewTestHost, TTestElement)
    using TTestElement::TTestElement;

    int32_t GetFilesViewMode() override { return Mode; }
    int32_t Mode = kFilesViewList;
};

// Entries of a listing: name and whether it is a folder.
using TListingEntries = std::vector<std::pair<std::string, bool>>;

inline TOwned<TUnicodeStringList> MakeListing(const TListingEntries& entries)
{
    TOwned<TUnicodeStringList> list = New<TUnicodeStringList>();
    for (const auto& [name, folder] : entries)
        list->AddPointer(Utf8ToStr(name), reinterpret_cast<void*>(uintptr_t(folder ? kFileItemFolder : 0)));
    return list;
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A real PNG of the size in one colour, through the program's encoder.
inline void WritePng(const std::string& path, int32_t width, int32_t height, TBGRAColor colour = 0xFF3080C0)
{
    TOwned<TImage> image = New<TImage>(width, height, UnicodeString(), 0);
    image->Fill(colour);
    TOwned<TMemoryStream> stream = New<TMemoryStream>();
    ASSERT_TRUE(image->SaveToStream(stream.get(), ifPng, TImageSaveOptions{}));
    WriteBytes(path, std::string(static_cast<const char*>(stream->Memory()), size_t(stream->GetSize())));
}

// A PNG whose header announces width × height and whose data stops after
// a few bytes: a decompression bomb's header in a file of a few hundred
// bytes. With dataBytes, the image data is padded with zeros to that many
// bytes, so that it could hold the rows (deflate gives at most 1,032 bytes
// a byte) and the header is taken.
inline void WritePngHeaderOnly(const std::string& path, uint32_t width, uint32_t height, size_t dataBytes = 0)
{
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return be32(uint32_t(data.size())) + body + be32(CreateCRC32Hasher()->CalcRawString(body));
    };
    // 8-bit RGBA, no interlace.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    // A zlib stream of zeros, cut short.
    std::string idat("\x78\x9c\x63\x60\x18\x05\x00\x00", 8);
    idat.resize(std::max(idat.size(), dataBytes), '\0');
    WriteBytes(path, std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
                         chunk("IEND", ""));
}

// A sparse file of that many bytes.
inline void WriteSparse(const std::string& path, uintmax_t bytes)
{
    WriteBytes(path, "\x89PNG");
    std::filesystem::resize_file(path, bytes);
}

class FilesViewFixture : public SkinnedFormFixture
{
protected:
    void SetUp() override
    {
        SkinnedFormFixture::SetUp();
        dir_ = MakeTempFolder("qs-files-view");
        ASSERT_FALSE(dir_.empty());
        host_ = New<TFilesViewTestHost>(form_).release();
        host_->SetBounds(TRect{0, 0, kFormWidth, kFormHeight});
    }

    void TearDown() override
    {
        SkinnedFormFixture::TearDown();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // A view of the class in the mode with those bounds.
    template <class T = TFolderFilesView> T* MakeView(int32_t mode, const TRect& bounds)
    {
        host_->Mode = mode;
        T* view = New<T>(host_, siFolderFilesView).release();
        view->SetBounds(bounds);
        view->ApplyViewMode();
        return view;
    }

    void SetMode(TFolderFilesView* view, int32_t mode)
    {
        host_->Mode = mode;
        view->ApplyViewMode();
    }

    // The folder as the view takes it, with a trailing "/".
    UnicodeString Folder(const std::string& sub = "") const
    {
        return Utf8ToStr(sub.empty() ? dir_ + "/" : dir_ + "/" + sub + "/");
    }
    std::string Path(const std::string& leaf) const { return dir_ + "/" + leaf; }

    void List(TFolderFilesView* view, const TListingEntries& entries, bool keepStates = false,
              const std::string& sub = "")
    {
        view->SetItems(MakeListing(entries), keepStates, Folder(sub));
    }

    // Draws the cell of every item, in item order (so thumbnails are
    // requested in that order).
    void DrawAllCells(TFolderFilesView* view)
    {
        for (int32_t i = 0; i < view->ItemCount(); ++i) {
            const TGridCell cell = view->IndexToCell(i);
            view->DrawCell(cell.Col, cell.Row, view->CellRect(cell.Col, cell.Row));
        }
    }

    std::string dir_;
    TFilesViewTestHost* host_ = nullptr;
};

} // namespace qs_test
