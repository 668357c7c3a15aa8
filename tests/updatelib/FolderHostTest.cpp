// End-to-end applies on a real folder through POSIX calls.
#include "FolderHost.h"
#include "ApplyHelpers.h"
#include "BpaBuilder.h"
#include "TreeSnapshot.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace mendra_test {
namespace {

// Two downloads are applied in one update, covering add, delete, patch and new nested folders.
TEST(FolderHost, AppliesAnUpdate)
{
    FolderHost host;
    Bytes b1 = TextLike(5000), b2 = b1;
    // One changed byte keeps both versions the same length, so only the content tells them apart.
    b2[4000] = '*';
    host.AddFile("a.txt", Text("old a"));
    host.AddFile("bin/b.bin", b1);
    host.AddFile("d.txt", Text("old d"));
    CContainer container;
    SStartParams params = host.StartParams();
    ASSERT_TRUE(container.Start(&params));
    // The patch names its target with a backslash, and it must reach bin/b.bin on disk.
    ASSERT_TRUE(RunUpdate(container,
                          {BpaBuilder().Add("a.txt", Text("new a")).Delete("d.txt").Download(),
                           BpaBuilder().Patch("bin\\b.bin", b1, b2).Add("n/e/w.txt", Text("w")).Download()}));
    // The comparison covers the whole folder, so a leftover work file or a surviving d.txt fails
    // it.
    Tree expected = {{"a.txt", "Fnew a"}, {"bin", "D"}, {"bin/b.bin", FileValue(b2)},
                     {"n", "D"},          {"n/e", "D"}, {"n/e/w.txt", "Fw"}};
    EXPECT_EQ(SnapshotFolder(host.Root()), expected);
}

// Replacing a loaded library must give the path a new file; writing into the old one would change
// pages the process still has mapped.
TEST(FolderHost, RenamesOverASharedLibraryInUse)
{
    FolderHost host;
    Bytes library = ReadFile(TINY_LIBRARY_PATH);
    host.AddFile("libtiny.so", library);
    std::string path = host.Root() + "libtiny.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    Bytes next = library;
    // Two bytes after the library's own content are enough to make the new file differ.
    next.insert(next.end(), {'v', '2'});
    CContainer container;
    SStartParams params = host.StartParams();
    ASSERT_TRUE(container.Start(&params));
    EXPECT_TRUE(RunUpdate(container, {BpaBuilder().Add("libtiny.so", next).Download()}));
    EXPECT_EQ(ReadFile(path), next);
    // The single entry is the library itself, so no backup or work folder remains.
    EXPECT_EQ(SnapshotFolder(host.Root()).size(), 1u);

    // The mapping of the replaced file still serves the open library.
    using Fn = int (*)();
    auto answer = reinterpret_cast<Fn>(dlsym(lib, "TinyFixtureAnswer"));
    ASSERT_NE(answer, nullptr);
    // The call goes through the handle opened before the update, so it runs code from the replaced
    // file.
    EXPECT_EQ(answer(), 42);
    dlclose(lib);
}

} // namespace
} // namespace mendra_test
