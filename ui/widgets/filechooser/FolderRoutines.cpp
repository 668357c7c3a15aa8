// Quoting, the install-folder check and fitted image sizes.
#include "ui/widgets/filechooser/FolderRoutines.h"

#include "base/io/FileUtil.h"
#include "base/io/InstallFolderHelper.h"
#include "base/io/KnownFolders.h"
#include "base/io/PathUtil.h"
#include "texts/I18N.h"
#include "ui/gfx/images/Images.h"

#include <algorithm>
#include <cmath>

namespace {

// An image is never enlarged more than this.
constexpr double kMaxImageEnlargement = 2.0;

} // namespace

void StripQuotes(UnicodeString& s)
{
    // The two quotes are handled apart, so they need not match: "\"abc" also gives "abc". The
    // second test looks at the already shortened text, so a lone quote leaves an empty string and
    // nothing is popped from it.
    if (!s.empty() && s.front() == u'"')
        s.erase(0, 1);
    if (!s.empty() && s.back() == u'"')
        s.pop_back();
}

UnicodeString AddQuotes(const UnicodeString& s)
{
    return u"\"" + s + u"\"";
}

bool ValidateInstallFolder(UnicodeString& path, UnicodeString& message, bool createMissing,
                           uint32_t probeFlags)
{
    message.clear();
    // Done before every check, so the tests, the messages and the caller's own string all hold the
    // same normalized path.
    NormalizeFolderPath(path);
    if (!IsValidFolderPath(path)) {
        message = GetI18NString(iForbiddenPathChars);
        return false;
    }
    if (!createMissing && !UnicodeDirectoryExists(path)) {
        message = FormatI18NString(iSpecifiedFolderNotFound, {path});
        return false;
    }
    bool systemFolder = false;
    bool usable = false;
    UnicodeString systemName;
    {
        // Freed here, also on an exception: the folders it made for the
        // test are removed before anything else looks at the path.
        TOwned<TInstallFolderHelper> helper = New<TInstallFolderHelper>(ExpandFileName(path), probeFlags);
        systemFolder = helper->IsSystemFolder(systemName);
        usable = helper->IsUsable();
    }
    // Tested before usable, so a system folder is named as the reason even when it cannot be
    // written either.
    if (systemFolder) {
        message = FormatI18NString(iForbiddenSystemDirectory, {systemName});
        return false;
    }
    if (!usable) {
        // The helper is gone by now, so a folder it made for the test does not count here: a
        // missing folder gets the "create" message, an existing one the "write" message.
        message = FormatI18NString(UnicodeDirectoryExists(path) ? iFormatUnableToWriteDirectory
                                                                : iFormatUnableToCreateDirectory,
                                   {path});
        return false;
    }
    return true;
}

TPoint FitImageSize(int32_t width, int32_t height, const TPoint& box)
{
    // Keeps a zero side out of the divisions below.
    if (width <= 0 || height <= 0)
        return TPoint{width, height};
    // The tightest limit wins. For a box of 100 × 100, a 400 × 200 image has min(0.25, 0.5, 2) and
    // becomes 100 × 50; a 10 × 10 image stops at the factor 2 and becomes 20 × 20.
    const double scale = std::min({double(box.X) / width, double(box.Y) / height, kMaxImageEnlargement});
    const auto fit = [scale](int32_t side, int32_t limit) {
        return static_cast<int32_t>(std::min<double>(limit, std::lround(side * scale)));
    };
    return TPoint{fit(width, box.X), fit(height, box.Y)};
}

TPoint FitImageSize(TImage* image, const TPoint& box)
{
    if (!image)
        return TPoint{};
    return FitImageSize(image->Width(), image->Height(), box);
}
