// Elements under a running application: serial numbers from its counter.
#include "tests/ui/framework/ElementTestRoot.h"
#include "tests/ui/framework/TestApplication.h"

#include <gtest/gtest.h>

using namespace qs_test;

namespace {

// Checks that element serials come from one application-wide counter, which a direct
// NextElementSerial call also advances: after an element with serial n the call returns n + 1 and
// the next element gets n + 2. The application must exist before the tree is built.
class VisualElementApplication : public ::testing::Test
{
protected:
    void SetUp() override { app_ = CreateApplication<TTestApplication>(); }
    void TearDown() override
    {
        if (Application)
            FinalizeApplication();
    }

    TTestApplication* app_ = nullptr;
};

} // namespace

TEST_F(VisualElementApplication, SerialsComeFromTheApplicationCounter)
{
    TOwned<TTestRoot> root = New<TTestRoot>();
    TTestElement* e = AddElement(root.get());
    EXPECT_EQ(e->Serial, root->Serial + 1);
    EXPECT_EQ(static_cast<int64_t>(app_->NextElementSerial()), e->Serial + 1);
    TTestElement* next = AddElement(root.get());
    EXPECT_EQ(next->Serial, e->Serial + 2);
}
