// The web process's EGL: with the views' hardware acceleration policy
// "never" the web process paints in software, yet WebKit sets up an EGL
// display at its start, which with the system's vendor loads its GL driver
// (with Mesa's software one, LLVM). Unless the environment chose vendors
// itself (__EGL_VENDOR_LIBRARY_FILENAMES or __EGL_VENDOR_LIBRARY_DIRS),
// UseNoGlDisplay points libglvnd at the stand-in's vendor without
// configurations (../cefstub-egl.json beside this extension's folder, when
// it is there) for this process alone. Called from the extension's
// initialization, on the web process's main thread, before WebKit's first
// EGL call; pages then have no WebGL.
#pragma once

namespace cefstub::webext {

void UseNoGlDisplay();

} // namespace cefstub::webext
