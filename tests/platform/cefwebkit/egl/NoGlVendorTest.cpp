// The web processes' EGL vendor as WebKit meets it through libEGL: a
// display on the platforms WebKit asks for, which initializes, and nothing
// to draw with. The vendor file is named before this process's first EGL
// call, as the web-process extension names it.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class NoGlVendor : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { setenv("__EGL_VENDOR_LIBRARY_FILENAMES", QS_NO_GL_VENDOR_FILE, 1); }
};

TEST_F(NoGlVendor, DisplaysInitializeAndOfferNothingToDrawWith)
{
    const std::string client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    for (const char* extension :
         {"EGL_MESA_platform_surfaceless", "EGL_KHR_platform_x11", "EGL_EXT_platform_base"})
        EXPECT_NE(std::string::npos, client.find(extension)) << client;
    for (EGLenum platform : {EGL_PLATFORM_SURFACELESS_MESA, EGL_PLATFORM_X11_KHR}) {
        SCOPED_TRACE(platform);
        const EGLDisplay display = eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
        ASSERT_NE(EGL_NO_DISPLAY, display);
        EGLint major = 0, minor = 0;
        ASSERT_TRUE(eglInitialize(display, &major, &minor));
        EXPECT_EQ(1, major);
        EXPECT_EQ(5, minor);
        EXPECT_STREQ("", eglQueryString(display, EGL_EXTENSIONS));
        EGLint count = -1;
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        EXPECT_TRUE(eglChooseConfig(display, wanted, nullptr, 0, &count));
        EXPECT_EQ(0, count);
        EXPECT_TRUE(eglBindAPI(EGL_OPENGL_ES_API));
        EXPECT_EQ(EGL_NO_CONTEXT, eglCreateContext(display, nullptr, EGL_NO_CONTEXT, nullptr));
        EXPECT_EQ(EGL_BAD_CONFIG, eglGetError());
        EXPECT_EQ(EGL_NO_SURFACE, eglCreatePbufferSurface(display, nullptr, nullptr));
        EXPECT_EQ(EGL_BAD_CONFIG, eglGetError());
        // Nothing current is all that can be made current.
        EXPECT_TRUE(eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
        EXPECT_EQ(EGL_SUCCESS, eglGetError());
        EXPECT_FALSE(
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, reinterpret_cast<EGLContext>(1)));
        EXPECT_EQ(EGL_BAD_CONTEXT, eglGetError());
        EXPECT_TRUE(eglTerminate(display));
    }
}

} // namespace
