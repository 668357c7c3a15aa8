// The thumbnail loader of a files view: one background thread that takes
// image paths from a queue, newest request first, decodes frame 0 of each,
// scales it into the thumbnail box and hands the result (nil for a failure)
// to the view's ThumbnailReady. It makes no UI call of its own.
//
// Decoding is bounded twice: files above kMaxThumbnailFileBytes are never
// opened, and images whose header announces more than MaxPixels pixels are
// refused before any pixel is decoded. The idle thread sleeps on its
// wake-up event; Request wakes it.
//
// Shutdown (by the view): detach under the view's Lock, then Terminate,
// WakeUp and WaitForDone, so the thread always leaves on its own.
#pragma once

#include "base/containers/StringLists.h"
#include "base/core/CoreTypes.h"
#include "base/core/GeometryUtil.h"
#include "base/threads/SyncObjs.h"
#include "base/threads/Threads.h"

#include <cstdint>

class TFolderFilesView;
class TImage;

// What became of one thumbnail load.
enum TThumbnailLoadStatus : uint8_t {
    tlsOk,
    tlsFileTooLarge,  // above kMaxThumbnailFileBytes; the file was not opened
    tlsUnreadable,    // missing or unreadable file
    tlsUndecodable,   // no codec takes it, or decoding failed
    tlsTooManyPixels, // the header announces more than MaxPixels; nothing decoded
};

// What a load does, for tests and benchmarks: counted on every thread.
struct TThumbnailLoadCounters
{
    int64_t Opened = 0;  // files opened
    int64_t Decoded = 0; // frames decoded
};
// The counts since the start of the process.
TThumbnailLoadCounters ThumbnailLoadCounters();

class TImageLoadingThread : public TThreadEx
{
    QS_CLASS(TImageLoadingThread, TThreadEx)

    // How long destruction would wait before a kill (ms); the view's
    // shutdown never relies on it.
    static constexpr uint32_t DestroyTimeout = 500;
    // Images with more pixels are refused before decoding.
    static constexpr int64_t MaxPixels = 50000000;

    // Starts at once. The view outlives the thread.
    explicit TImageLoadingThread(TFolderFilesView* view);

    // A new thumbnail box; the queue is emptied.
    void Reset(TPoint thumbnailSize);
    // Appends a full path to the queue and wakes the thread; tag goes back
    // with the result (the view's request generation and item index).
    void Request(const UnicodeString& path, uint64_t tag);
    // The number of queued paths.
    int32_t QueueCount();

    // Loads a file and scales it to FitImageSize within box (scaler mode 2).
    // Nil with the reason in status on failure. Any thread.
    static TOwned<TImage> LoadThumbnail(const UnicodeString& path, TPoint box, TThumbnailLoadStatus& status);

    TFolderFilesView* View;
    // Full paths, each with its tag as attached value; the last is served
    // first. Guarded by QueueLock.
    TOwned<TUnicodeStringList> Queue;
    TOwned<TCriticalSection> QueueLock;
    // Guarded by QueueLock.
    TPoint ThumbnailSize;

protected:
    // Until terminated: take the newest path and serve it, or sleep on the
    // wake-up event while the queue is empty.
    void Execute() override;

private:
    // Takes the newest path and the box under QueueLock; False when empty.
    bool TakeRequest(UnicodeString& path, TPoint& box, uint64_t& tag);
};
