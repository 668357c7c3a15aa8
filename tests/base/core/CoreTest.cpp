/*
 * Checks object lifetime hooks, class references, method bindings, text formatting, string
 * helpers, exceptions and counted interfaces. The lifetime tests use small classes that append a
 * line to a shared trace from their constructors, destructors and hooks, and then compare the
 * whole trace, so both the order and the absence of extra calls are checked. The CoreTest fixture
 * supplies that trace; the other tests stand alone.
 */
#include "base/core/Exceptions.h"
#include "base/core/Interfaces.h"
#include "base/core/Methods.h"
#include "base/core/RootObject.h"
#include "base/text/Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points to the running fixture's vector and is null outside CoreTest tests, so the tracing
// classes may be created and destroyed only inside a TEST_F body.
std::vector<std::string>* g_trace = nullptr;

class TTraced : public TObject
{
    QS_CLASS(TTraced, TObject)
    TTraced() { g_trace->push_back("ctor TTraced"); }
    ~TTraced() override { g_trace->push_back("dtor TTraced"); }
    // ClassName() gives the class of the complete object here because the hook runs after all
    // constructors; within the TTraced constructor, virtual calls would not yet reach the child
    // class.
    void AfterConstruction() override { g_trace->push_back("after " + ClassName()); }
    void BeforeDestruction() override { g_trace->push_back("before " + ClassName()); }
};

class TTracedChild : public TTraced
{
    QS_CLASS(TTracedChild, TTraced)
    TTracedChild() { g_trace->push_back("ctor TTracedChild"); }
    ~TTracedChild() override { g_trace->push_back("dtor TTracedChild"); }
};

class TFailingAfter : public TObject
{
    QS_CLASS(TFailingAfter, TObject)
    TFailingAfter() { g_trace->push_back("ctor"); }
    ~TFailingAfter() override { g_trace->push_back("dtor"); }
    // The constructor has already finished when this throws, so the object is complete and its
    // destructor has to run.
    void AfterConstruction() override { throw EInvalidOperation("after failed"); }
};

class TFailingBefore : public TObject
{
    QS_CLASS(TFailingBefore, TObject)
    ~TFailingBefore() override { g_trace->push_back("dtor"); }
    void BeforeDestruction() override { throw EInvalidOperation("before failed"); }
};

class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override { g_trace = &trace; }
    void TearDown() override { g_trace = nullptr; }
    std::vector<std::string> trace;
};

TEST_F(CoreTest, ConstructionHooksRunOutsideConstructorsWithVirtualDispatch)
{
    {
        // The inner block ends the owner's life, so that the destruction entries are in the trace
        // before it is compared.
        TOwned<TTraced> obj = New<TTracedChild>();
        EXPECT_EQ(obj->ClassName(), "TTracedChild");
    }
    std::vector<std::string> expected{"ctor TTraced",        "ctor TTracedChild", "after TTracedChild",
                                      "before TTracedChild", "dtor TTracedChild", "dtor TTraced"};
    EXPECT_EQ(trace, expected);
}

TEST_F(CoreTest, ExceptionInAfterConstructionFreesObjectAndReachesCaller)
{
    EXPECT_THROW(New<TFailingAfter>(), EInvalidOperation);
    EXPECT_EQ(trace, (std::vector<std::string>{"ctor", "dtor"}));
}

// A global, because the handler is a plain function without access to the fixture; it outlives a
// test and is therefore cleared before use.
std::vector<std::string> g_swallowed;
void RecordSwallowed(const char* where, std::exception_ptr e) noexcept
{
    g_swallowed.push_back(std::string(where) + ": " + ExceptionMessage(e));
}

TEST_F(CoreTest, OwningPointerSwallowsWhileFreeRethrowsAfterDeleting)
{
    g_swallowed.clear();
    SetSwallowedExceptionHandler(&RecordSwallowed);
    {
        // The owner deletes the object at the end of this block. The exception from
        // BeforeDestruction goes to the handler instead of leaving the block, and the destructor
        // still runs.
        auto owned = New<TFailingBefore>();
    }
    SetSwallowedExceptionHandler(nullptr);
    EXPECT_EQ(trace, std::vector<std::string>{"dtor"});
    EXPECT_EQ(g_swallowed, std::vector<std::string>{"BeforeDestruction: before failed"});

    trace.clear();
    // release() gives up ownership, which leaves FreeAndNil as the only one to delete the object.
    // Here the exception reaches the caller, but only after the object is destroyed and the
    // pointer set to null.
    TFailingBefore* raw = New<TFailingBefore>().release();
    EXPECT_THROW(FreeAndNil(raw), EInvalidOperation);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(trace, std::vector<std::string>{"dtor"});
}

TEST_F(CoreTest, ClassNamesInheritanceAndClassReferences)
{
    EXPECT_EQ(EReadError("x").ClassName(), "EReadError");
    EXPECT_TRUE(EReadError::StaticClass()->InheritsFrom(EStreamError::StaticClass()));
    EXPECT_FALSE(EStreamError::StaticClass()->InheritsFrom(EReadError::StaticClass()));

    // The reference is typed by the base class but holds the child, so Create() makes a
    // TTracedChild and runs its AfterConstruction too.
    TClassOf<TTraced> ref = TClassOf<TTraced>::Of<TTracedChild>();
    EXPECT_EQ(ref.ClassName(), "TTracedChild");
    EXPECT_TRUE(ref.InheritsFrom(TTraced::StaticClass()));
    TOwned<TTraced> made = ref.Create();
    EXPECT_EQ(made->ClassType(), TTracedChild::StaticClass());
    EXPECT_TRUE(made->Is<TTraced>());
    EXPECT_EQ(trace.back(), "after TTracedChild");
}

class THandler : public TObject
{
    QS_CLASS(THandler, TObject)
    void OnA(TObject*) { ++a; }
    void OnB(TObject*) { ++b; }
    int a = 0, b = 0;
};

TEST(MethodTest, BindingsCompareByObjectAndMethod)
{
    THandler h1, h2;
    // Two bindings built separately are equal when both object and method match; a difference in
    // either one makes them unequal.
    TNotifyEvent e1(&h1, &THandler::OnA), e2(&h1, &THandler::OnA);
    EXPECT_TRUE(e1 == e2);
    EXPECT_FALSE(e1 == TNotifyEvent(&h2, &THandler::OnA));
    EXPECT_FALSE(e1 == TNotifyEvent(&h1, &THandler::OnB));
    EXPECT_FALSE(e1 == nullptr);
    e1(nullptr);
    EXPECT_EQ(h1.a, 1);
    EXPECT_EQ(e1.Raw().Data, &h1);
}

TEST(FormatTest, MessagePatterns)
{
    EXPECT_EQ(Format("List index (%d) out of bounds", {-3}), "List index (-3) out of bounds");
    EXPECT_EQ(Format("Duplicates not allowed in this list ($0%x)", {0x1ab}),
              "Duplicates not allowed in this list ($01AB)");
    EXPECT_EQ(Format("%s.Seek not implemented", {"TStream"}), "TStream.Seek not implemented");
    EXPECT_EQ(Format("Exception at %p: %s", {reinterpret_cast<const void*>(0x1234), u"Ошибка"}),
              "Exception at 0000000000001234: Ошибка");
    // An explicit index also moves the position for what follows: %1:s takes "b", %0:s takes "a",
    // and the plain %s goes on with argument 1, "b" again.
    EXPECT_EQ(Format("%1:s-%0:s-%s", {"a", "b"}), "b-a-b");
    // Both -1 values are read as unsigned 32-bit numbers, and %% uses up no argument. Width 5 pads
    // on the left, -3 pads on the right, and precision .3 fills with zeros.
    EXPECT_EQ(Format("%u %x %% %5d|%-3s|%.3d", {-1, -1, 42, "ab", 7}), "4294967295 FFFFFFFF %    42|ab |007");
    EXPECT_EQ(Format(u"%s=%d", {u"ключ", 5}), u"ключ=5");
}

TEST(FormatTest, MissingOrMismatchedArgumentRaises)
{
    EXPECT_THROW(Format("%d and %d", {1}), EConvertError);
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    // Arguments are not converted to suit the pattern: a number for %s raises just as text for %d
    // does.
    EXPECT_THROW(Format("%s", {3}), EConvertError);
    EXPECT_THROW(Format("trailing %", {}), EConvertError);
}

TEST(StringHelperTest, TrimCopyPos)
{
    EXPECT_EQ(Trim(u" \t a b \r\n"), u"a b");
    EXPECT_EQ(TrimLeft(std::string("  x ")), "x ");
    EXPECT_EQ(TrimRight(std::string("  x ")), "  x");
    EXPECT_EQ(Copy(u"abcdef", 2, 3), u"bcd");
    // Positions count from 1, and a start of 0 acts like 1 without shortening the count.
    EXPECT_EQ(Copy(u"abcdef", 0, 2), u"ab");
    EXPECT_EQ(Copy(u"abcdef", 5), u"ef");
    EXPECT_EQ(Copy(u"abc", 4, 1), u"");
    EXPECT_EQ(Pos(u"cd", u"abcdcd"), 3);
    // The result counts from the start of the text, not from the search offset. As positions are
    // one-based, 0 means not found, which is also the answer for an empty search string.
    EXPECT_EQ(Pos(u"cd", u"abcdcd", 4), 5);
    EXPECT_EQ(Pos(u"", u"abc"), 0);
    EXPECT_EQ(Pos(std::string("z"), std::string("abc")), 0);
}

TEST(ExceptionTest, UnicodeMessageStoredAsUtf8WithStack)
{
    Exception e = Exception::CreateUnicode<EListError>(u"Ошибка");
    EXPECT_EQ(e.Message(), "Ошибка");
    // The exception is never thrown here, so its stack has to be available without a throw.
    EXPECT_FALSE(e.StackFrames().empty());
    EXPECT_FALSE(e.StackTrace().empty());
}

struct ICounter : virtual IInterface
{
    static constexpr TGUID IID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    virtual int Next() = 0;
};

struct INone : virtual IInterface
{
    static constexpr TGUID IID{1, 2, 3, {0}};
};

class TCounter : public TInterfacedObject, public ICounter
{
    QS_CLASS(TCounter, TInterfacedObject)
    explicit TCounter(bool* freed) : freed_(freed) {}
    ~TCounter() override { *freed_ = true; }
    int Next() override { return ++n_; }

protected:
    // The cast matters because the caller gets a void*: the ICounter part may lie at another
    // address than the object itself. No reference is added here.
    void* GetInterface(const TGUID& iid) override
    {
        if (iid == ICounter::IID)
            return static_cast<ICounter*>(this);
        return TInterfacedObject::GetInterface(iid);
    }

private:
    // Not owned; the flag must outlive the object, as the destructor writes to it.
    bool* freed_;
    int n_ = 0;
};

TEST(InterfaceTest, CountedReferencesFreeAtZeroAndQuery)
{
    bool freed = false;
    {
        TIntf<TCounter> obj = NewIntf<TCounter>(&freed);
        EXPECT_EQ(obj->RefCount(), 1);
        TIntf<ICounter> counter = obj.Query<ICounter>();
        ASSERT_TRUE(counter);
        EXPECT_EQ(counter->Next(), 1);
        EXPECT_EQ(obj->RefCount(), 2);
        EXPECT_FALSE(obj.Query<INone>());
        // The count falls from 2 to 1, so the interface reference alone keeps the object alive
        // until the block ends.
        obj.Reset();
        EXPECT_FALSE(freed);
    }
    EXPECT_TRUE(freed);
    EXPECT_EQ(ICounter::IID.ToString(), "{11223344-5566-7788-0102-030405060708}");
}

} // namespace
