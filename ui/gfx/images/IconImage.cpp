/*
 * Keeps a list of images it owns, filled by copying a given list or by loading one image from a
 * memory stream. Both routes empty the list first, so a failed load leaves it empty. Readers
 * receive copies, which stay valid after Clear.
 */
#include "ui/gfx/images/IconImage.h"

#include "base/debug/BaseDebug.h"
#include "base/io/Streams.h"

void TIconImage::BeforeDestruction()
{
    Clear();
    TObject::BeforeDestruction();
}

void TIconImage::Clear()
{
    for (TImage* image : Images)
        Free(image);
    Images.clear();
}

bool TIconImage::SetImages(const TImageDynArray& images)
{
    Clear();
    for (const TImage* image : images)
        Images.push_back(TImage::CreateCopy(image, image->Name).release());
    return !Images.empty();
}

bool TIconImage::LoadFromStream(TImageFormat /*format*/, TCustomMemoryStream* stream)
{
    Clear();
    try {
        auto image = New<TImage>(0, 0, UnicodeString(), 0);
        if (!image->LoadFromMemory(stream->Memory(), stream->GetSize()))
            return false;
        // The list holds raw pointers that Clear frees, so ownership passes here; until then the
        // local owner frees the image on failure.
        Images.push_back(image.release());
        return true;
    } catch (const std::exception& e) {
        LogException(GlobalLogger, &e, u"SIcons:");
        return false;
    }
}

TImageDynArray TIconImage::GetImages() const
{
    // The caller owns these copies and must free them.
    TImageDynArray copies;
    copies.reserve(Images.size());
    for (const TImage* image : Images)
        copies.push_back(TImage::CreateCopy(image, image->Name).release());
    return copies;
}

TOwned<TImage> TIconImage::GetLargestImage() const
{
    TImageDynArray copies = GetImages();
    TImage* chosen = nullptr;
    // Only widths count, and the strict test keeps the first of equals; an empty list yields nil.
    for (TImage* image : copies)
        if (chosen == nullptr || image->Width() > chosen->Width())
            chosen = image;
    for (TImage* image : copies)
        if (image != chosen)
            Free(image);
    return TOwned<TImage>(chosen);
}
