// The thumbnail loader of the files view.
#include "ui/widgets/panels/ImageLoadingThread.h"

#include "base/core/Exceptions.h"
#include "base/io/FileUtil.h"
#include "base/io/SystemCalls.h"
#include "base/text/Utf.h"
#include "ui/gfx/canvas/CanvoraLibrary.h"
#include "ui/gfx/images/Images.h"
#include "ui/widgets/filechooser/FolderFilesView.h"
#include "ui/widgets/filechooser/FolderRoutines.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The image scaler's mode for thumbnails (smooth sampling).
constexpr int32_t kThumbnailScaleMode = 2;

std::atomic<int64_t> openedCount{0};
std::atomic<int64_t> decodedCount{0};

// Closes a descriptor when it leaves the scope.
class TFdCloser
{
public:
    explicit TFdCloser(int fd) : fd_(fd) {}
    ~TFdCloser() { ::close(fd_); }
    TFdCloser(const TFdCloser&) = delete;
    TFdCloser& operator=(const TFdCloser&) = delete;

private:
    int fd_;
};

// Reads a regular file of at most kMaxThumbnailFileBytes into data. The
// size is checked before opening; the open never blocks (a pipe named like
// an image is refused by the check after it), and the read stops at the
// size the descriptor reports.
TThumbnailLoadStatus ReadImageFile(const UnicodeString& path, std::vector<uint8_t>& data)
{
    const RawByteString name = StrToUtf8(path);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return tlsUnreadable;
    if (st.st_size > kMaxThumbnailFileBytes)
        return tlsFileTooLarge;
    const int fd = OpenRetrying(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return tlsUnreadable;
    TFdCloser closer(fd);
    openedCount.fetch_add(1, std::memory_order_relaxed);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return tlsUnreadable;
    if (st.st_size > kMaxThumbnailFileBytes)
        return tlsFileTooLarge;
    data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got =
            RetryIfInterrupted([&] { return ::read(fd, data.data() + done, data.size() - done); });
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    data.resize(done);
    return done > 0 ? tlsOk : tlsUndecodable;
}

// Frees a codec of the drawing library when it leaves the scope.
class TCodecHolder
{
public:
    explicit TCodecHolder(CanvoraCodec* codec) : codec_(codec) {}
    ~TCodecHolder()
    {
        if (codec_)
            CanvoraEntries.CanvoraCodecDestroy(codec_);
    }
    TCodecHolder(const TCodecHolder&) = delete;
    TCodecHolder& operator=(const TCodecHolder&) = delete;
    CanvoraCodec* get() const { return codec_; }

private:
    CanvoraCodec* codec_;
};

} // namespace

TThumbnailLoadCounters ThumbnailLoadCounters()
{
    return TThumbnailLoadCounters{openedCount.load(), decodedCount.load()};
}

TImageLoadingThread::TImageLoadingThread(TFolderFilesView* view)
    : TThreadEx(false, DestroyTimeout), View(view), Queue(New<TUnicodeStringList>()),
      QueueLock(New<TCriticalSection>())
{
}

void TImageLoadingThread::Reset(TPoint thumbnailSize)
{
    TCriticalSectionGuard guard(QueueLock.get());
    ThumbnailSize = thumbnailSize;
    Queue->Clear();
}

void TImageLoadingThread::Request(const UnicodeString& path, uint64_t tag)
{
    {
        TCriticalSectionGuard guard(QueueLock.get());
        Queue->AddPointer(path, reinterpret_cast<void*>(static_cast<uintptr_t>(tag)));
    }
    WakeUp();
}

int32_t TImageLoadingThread::QueueCount()
{
    TCriticalSectionGuard guard(QueueLock.get());
    return Queue->Count();
}

bool TImageLoadingThread::TakeRequest(UnicodeString& path, TPoint& box, uint64_t& tag)
{
    TCriticalSectionGuard guard(QueueLock.get());
    const int32_t last = Queue->Count() - 1;
    if (last < 0)
        return false;
    path = Queue->Get(last);
    tag = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Queue->GetPointer(last)));
    box = ThumbnailSize;
    Queue->Delete(last);
    return true;
}

void TImageLoadingThread::Execute()
{
    while (!Terminated()) {
        UnicodeString path;
        TPoint box;
        uint64_t tag = 0;
        if (!TakeRequest(path, box, tag)) {
            // Idle: Request, Reset-free wake-ups and Terminate end the wait.
            Sleep(INFINITE);
            continue;
        }
        TOwned<TImage> thumbnail;
        try {
            TThumbnailLoadStatus status = tlsOk;
            thumbnail = LoadThumbnail(path, box, status);
        } catch (const std::exception&) {
            // An image that cannot be held in memory fails like a corrupt one.
            ReportSwallowedException("TImageLoadingThread", std::current_exception());
        }
        View->ThumbnailReady(path, std::move(thumbnail), tag);
    }
}

TOwned<TImage> TImageLoadingThread::LoadThumbnail(const UnicodeString& path, TPoint box,
                                                  TThumbnailLoadStatus& status)
{
    std::vector<uint8_t> data;
    status = ReadImageFile(path, data);
    if (status != tlsOk)
        return nullptr;
    status = tlsUndecodable;
    if (!CanvoraEntries.CanvoraCodecCreate)
        return nullptr;
    TCodecHolder codec(CanvoraEntries.CanvoraCodecCreate(data.data(), data.size()));
    if (!codec.get())
        return nullptr;
    CanvoraCodecInfo info{};
    CanvoraEntries.CanvoraCodecGetInfo(codec.get(), &info);
    if (static_cast<int64_t>(info.Width) * info.Height > MaxPixels) {
        status = tlsTooManyPixels;
        return nullptr;
    }
    TOwned<TImage> image = New<TImage>(0, 0, UnicodeString(), 0);
    decodedCount.fetch_add(1, std::memory_order_relaxed);
    // Frame 0 only: an animation shows its first picture.
    if (!image->DecodeFromCodec(codec.get(), 0, -1))
        return nullptr;
    TPoint size = FitImageSize(image.get(), box);
    if (box.X < 1 || box.Y < 1)
        return nullptr;
    // A sliver of an image still gets a visible thumbnail.
    size = TPoint{std::max(1, size.X), std::max(1, size.Y)};
    TOwned<TImage> thumbnail = New<TImage>(size.X, size.Y, UnicodeString(), 0);
    if (!thumbnail->ScaleFrom(image.get(), kThumbnailScaleMode))
        return nullptr;
    status = tlsOk;
    return thumbnail;
}
