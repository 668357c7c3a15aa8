// The exported C entries of the SVG-document and Skottie-animation families.
// No C++ exception leaves an entry: a failure answers nil, 0 or nothing.
#include "platform/canvora/CanvoraCanvas.h"
#include "platform/canvora/SkottieAnimation.h"
#include "platform/canvora/SvgDocument.h"

// SVG documents

CanvoraSVGDOM* CanvoraSVGDOMCreateFromMemory(const void* data, size_t size)
{
    // The caller owns the document returned and must free it with CanvoraSVGDOMDestroy.
    try {
        return CreateSvgDocument(data, size);
    } catch (...) {
        return nullptr;
    }
}

void CanvoraSVGDOMSetContainerSize(CanvoraSVGDOM* dom, const CanvoraSize* size)
{
    if (dom && size)
        dom->ContainerSize = *size;
}

void CanvoraSVGDOMGetContainerSize(const CanvoraSVGDOM* dom, CanvoraSize* size)
{
    // The output is written even without a document, as 0 × 0, so the caller does not read an
    // unset size.
    if (size)
        *size = dom ? dom->ContainerSize : CanvoraSize{};
}

void CanvoraSVGDOMRender(const CanvoraSVGDOM* dom, CanvoraCanvas* canvas)
{
    if (!dom || !canvas)
        return;
    // Nothing here undoes drawing done before an exception, so a failure can leave part of the
    // picture on the canvas.
    try {
        RenderSvgDocument(*dom, *canvas);
    } catch (...) {
    }
}

void CanvoraSVGDOMDestroy(CanvoraSVGDOM* dom)
{
    // Deleting nil does nothing; a document must not be passed twice.
    delete dom;
}

// Skottie animations

CanvoraSkottieAnimation* CanvoraSkottieAnimationCreateFromMemory(const void* data, size_t size)
{
    try {
        return CreateSkottieAnimation(data, size);
    } catch (...) {
        return nullptr;
    }
}

void CanvoraSkottieAnimationGetSize(const CanvoraSkottieAnimation* animation, CanvoraSize* size)
{
    if (size)
        *size = animation ? animation->Size : CanvoraSize{};
}

double CanvoraSkottieAnimationFPS(const CanvoraSkottieAnimation* animation)
{
    return animation ? animation->FPS : 0.0;
}

// Seconds from the in point to the out point; 0 without a frame rate.
double CanvoraSkottieAnimationDuration(const CanvoraSkottieAnimation* animation)
{
    // Written as a negated comparison so that a NaN frame rate also answers 0.
    if (!animation || !(animation->FPS > 0.0) || animation->OutPoint <= animation->InPoint)
        return 0.0;
    // In point 30 and out point 150 at 60 frames a second make 2 seconds.
    return (animation->OutPoint - animation->InPoint) / animation->FPS;
}

// Counted in frames, not seconds, like the out point.
double CanvoraSkottieAnimationInPoint(const CanvoraSkottieAnimation* animation)
{
    return animation ? animation->InPoint : 0.0;
}

double CanvoraSkottieAnimationOutPoint(const CanvoraSkottieAnimation* animation)
{
    return animation ? animation->OutPoint : 0.0;
}

// The render entry takes no frame number, so a caller seeks the frame first and then renders.
void CanvoraSkottieAnimationSeekFrame(CanvoraSkottieAnimation* animation, double frame)
{
    if (animation)
        SeekSkottieFrame(*animation, frame);
}

void CanvoraSkottieAnimationRender(const CanvoraSkottieAnimation* animation, CanvoraCanvas* canvas,
                                   const CanvoraRect* dst)
{
    // Unlike a nil canvas, an empty rectangle is passed on to the renderer.
    if (!animation || !canvas || !dst)
        return;
    try {
        RenderSkottieAnimation(*animation, *canvas, *dst);
    } catch (...) {
    }
}

uint8_t CanvoraSkottieAnimationFrameReady(CanvoraSkottieAnimation* animation, double frame)
{
    if (!animation)
        return 0;
    // An exception counts as a frame that is not ready.
    try {
        return SkottieFrameReady(*animation, frame) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void CanvoraSkottieAnimationDestroy(CanvoraSkottieAnimation* animation)
{
    delete animation;
}
