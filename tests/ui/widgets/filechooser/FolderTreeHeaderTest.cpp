// The folder tree's header stands alone: this file makes and frees a tree
// with that header and the form fixture only, so it stops compiling when a
// member of the tree needs another header to be freed.
#include "ui/widgets/filechooser/FolderTree.h"

#include "tests/ui/widgets/SkinnedFormFixture.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

using FolderTreeHeaderTest = SkinnedFormFixture;

TEST_F(FolderTreeHeaderTest, ATreeIsMadeAndFreedWithItsHeaderAlone)
{
    TOwned<TFolderTreeView> tree = New<TFolderTreeView>(form_);
    EXPECT_EQ(tree->PopupMenu, nullptr);
    EXPECT_EQ(tree->ItemIndex, -1);
    tree.reset();
    EXPECT_EQ(tree, nullptr);
}

} // namespace
