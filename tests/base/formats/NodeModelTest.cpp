/*
 * Builds small node trees by hand and checks lookups, value conversion, class map search,
 * validation and the order in which nodes are freed. The counted classes report to the log that
 * g_life points to, so a test sets that pointer to a local log before creating such an object and
 * clears it once they are gone. Other local classes override GetChildClass, AddChild or Validate,
 * to show that the base class calls these overrides while it builds and checks a tree.
 */
#include "base/formats/NodeModel.h"

#include "base/text/Utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// UTF-8 text lets the expectations compare with plain narrow literals and lets a failure print
// readable text.
std::string S(const UnicodeString& s)
{
    return StrToUtf8(s);
}

// Records every construction and destruction of the counted classes.
struct TLifeLog
{
    int Alive = 0;
    // Addresses in order of destruction. They are only compared, never followed, since the objects
    // are gone by then.
    std::vector<const void*> Destroyed;
};
// The counted constructors and destructors use this pointer without a null check, so it must be
// set before the first counted object is made and stay set until the last one is destroyed.
TLifeLog* g_life = nullptr;

class TCountedNode : public TNOMNode
{
    QS_CLASS(TCountedNode, TNOMNode)
    explicit TCountedNode(TNOMName name) : TNOMNode(std::move(name)) { ++g_life->Alive; }
    ~TCountedNode() override
    {
        --g_life->Alive;
        g_life->Destroyed.push_back(this);
    }
    // Every child is counted too.
    TNOMNodeClass GetChildClass(const UnicodeString&) const override
    {
        return TNOMNodeClass::Of<TCountedNode>();
    }
};

class TCountedAttr : public TNOMAttr
{
    QS_CLASS(TCountedAttr, TNOMAttr)
    TCountedAttr(TNOMName name, const UnicodeString& value) : TNOMAttr(std::move(name), value)
    {
        ++g_life->Alive;
    }
    ~TCountedAttr() override
    {
        --g_life->Alive;
        g_life->Destroyed.push_back(this);
    }
};

TEST(NodeModel, ChildLookups)
{
    auto root = New<TNOMNode>(u"root");
    TNOMNode* a1 = root->AddChildNode(u"a");
    TNOMNode* b = root->AddChildNode(u"b");
    TNOMNode* a2 = root->AddChildNode(u"a");
    // Both nodes named "a" come back in the order they were added, although "b" stands between
    // them.
    EXPECT_EQ(root->GetChildren(u"a"), (TNOMNodeDynArray{a1, a2}));
    EXPECT_EQ(root->GetChildren(u"b"), (TNOMNodeDynArray{b}));
    EXPECT_TRUE(root->GetChildren(u"c").empty());
    // With two matches the first child wins, whereas FindAttr answers the last attribute of a
    // name.
    EXPECT_EQ(root->FindChild(u"a"), a1);
    EXPECT_EQ(root->FindChild(u"c"), nullptr);
    EXPECT_EQ(root->FindChild(u"A"), nullptr); // names are case-sensitive
    EXPECT_EQ(root->Children.Count(), 3);
    EXPECT_TRUE(a1->Is<TNOMNode>());
}

TEST(NodeModel, FindAttrAnswersTheLastOfAName)
{
    auto node = New<TNOMNode>(u"e");
    node->AddAttr(u"x", u"1");
    // A repeated name adds a second entry rather than replacing the first, which is why the count
    // below is 3 and not 2.
    TNOMAttr* second = node->AddAttr(u"x", u"2");
    node->AddAttr(u"y", u"3");
    EXPECT_EQ(node->FindAttr(u"x"), second);
    EXPECT_EQ(node->FindAttr(u"z"), nullptr);
    EXPECT_EQ(node->Attributes.Count(), 3);
}

TEST(NodeModel, IsDefaultFollowsTheValue)
{
    // With true as the third argument the starting value also becomes the default. With false, as
    // for kept below, IsDefault is false even while the value is untouched.
    auto attr = New<TNOMAttr>(u"n", u"1", true);
    EXPECT_EQ(S(attr->Default), "1");
    EXPECT_TRUE(attr->IsDefault());
    attr->SetValue(u"2");
    EXPECT_FALSE(attr->IsDefault());
    // Writes the text "1", which equals the default again. The comparison is on text, as the next
    // case shows.
    attr->SetInteger(1);
    EXPECT_TRUE(attr->IsDefault());
    attr->SetValue(u"01"); // same number, different text
    EXPECT_FALSE(attr->IsDefault());

    auto kept = New<TNOMAttr>(u"n", u"1", false);
    EXPECT_FALSE(kept->IsDefault());
}

TEST(NodeModel, ValueConversions)
{
    // One text and the four answers expected for it. Text that is no number gives 0, just as "0"
    // does, so only IsInt64 tells the two apart.
    struct Case
    {
        const char16_t* Text;
        int32_t Int;
        int64_t Int64;
        bool IsInt64;
        bool Bool;
    };
    // In every row Bool equals Int != 0. So 4294967296 is a valid 64-bit number, yet it reads as 0
    // in 32 bits and is false. The last row is one above INT64_MAX and is refused as a number
    // altogether.
    const Case cases[] = {
        {u"5", 5, 5, true, true},
        {u"5x", 0, 0, false, false},
        {u"", 0, 0, false, false},
        {u"2", 2, 2, true, true},
        {u"0", 0, 0, true, false},
        {u"-1", -1, -1, true, true},
        {u"true", 0, 0, false, false},
        {u"yes", 0, 0, false, false},
        {u"4294967296", 0, 4294967296LL, true, false},
        {u"-9223372036854775808", 0, INT64_MIN, true, false},
        {u"9223372036854775808", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.Text));
        auto v = New<TNOMValue>();
        v->SetValue(c.Text);
        EXPECT_EQ(v->AsInteger(), c.Int);
        EXPECT_EQ(v->AsInt64(), c.Int64);
        EXPECT_EQ(v->IsInt64(), c.IsInt64);
        EXPECT_EQ(v->AsBool(), c.Bool);
    }

    auto v = New<TNOMValue>();
    // Booleans are stored as the digits 1 and 0. The word "true" would not do, because AsBool
    // reads it as false.
    v->SetBool(true);
    EXPECT_EQ(S(v->Value), "1");
    v->SetBool(false);
    EXPECT_EQ(S(v->Value), "0");
    v->SetInteger(-42);
    EXPECT_EQ(S(v->Value), "-42");
    v->SetInt64(INT64_MAX);
    EXPECT_EQ(S(v->Value), "9223372036854775807");
}

TEST(NodeModel, CompareNOMNames)
{
    EXPECT_EQ(CompareNOMNames(u"abc", u"abc"), 0);
    // The result is the difference of the first units that differ, here 'd' - 'c' = 1. If one name
    // is a prefix of the other it is the difference in length, so "ab" against "abcd" gives 2 - 4
    // = -2.
    EXPECT_EQ(CompareNOMNames(u"abd", u"abc"), 1);
    EXPECT_EQ(CompareNOMNames(u"ab", u"abcd"), -2);
    EXPECT_EQ(CompareNOMNames(u"B", u"a"), u'B' - u'a'); // code units, not letters
    EXPECT_EQ(CompareNOMNames(u"", u""), 0);
    // Taken as a signed 16-bit number, 0xFFFF would be -1 and sort before "a".
    EXPECT_GT(CompareNOMNames(u"\uFFFF", u"a"), 0); // unsigned units
}

// This class and TGroupNode add no behaviour. They exist so that a test can tell which class a
// lookup chose.
class TItemNode : public TNOMNode
{
    QS_CLASS(TItemNode, TNOMNode)
    using TNOMNode::TNOMNode;
};
class TGroupNode : public TNOMNode
{
    QS_CLASS(TGroupNode, TNOMNode)
    using TNOMNode::TNOMNode;
};

TEST(NodeModel, ClassMapBinarySearch)
{
    // A count of zero must be answered without touching the array, since the pointer is null here.
    EXPECT_FALSE(FindNOMNodeClass(u"a", nullptr, 0));
    EXPECT_EQ(IndexOfNOMNodeClass(u"a", nullptr, 0), -1);

    // Sorted as CompareNOMNames orders: upper case before lower case,
    // prefixes first.
    std::vector<UnicodeString> names = {u"Z", u"a", u"ab", u"abc", u"b", u"item", u"items", u"x", u"\u00e9"};
    TNOMNodeClassMapDynArray map;
    // Neighbouring entries get different classes, groups at even indexes and items at odd ones, so
    // a search that lands one entry off returns the wrong class.
    for (size_t i = 0; i < names.size(); ++i)
        map.push_back({names[i], i % 2 ? TNOMNodeClass::Of<TItemNode>() : TNOMNodeClass::Of<TGroupNode>()});
    // Searches the first n entries for each n from 1 to 9, which covers odd and even lengths and
    // puts each name at the last position once.
    for (size_t n = 1; n <= map.size(); ++n) {
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(S(names[i]) + " of " + std::to_string(n));
            EXPECT_EQ(IndexOfNOMNodeClass(names[i], map.data(), static_cast<int32_t>(n)),
                      static_cast<int32_t>(i));
            EXPECT_TRUE(FindNOMNodeClass(names[i], map.data(), static_cast<int32_t>(n)) == map[i].NodeClass);
        }
        // These fall before the first entry ("" and "A"), between entries ("aa"), just short of
        // one ("ite") and after the last (U+FFFF), so the search must end properly on both sides.
        for (const char16_t* absent : {u"", u"A", u"aa", u"abcd", u"c", u"ite", u"zz", u"\uffff"})
            EXPECT_EQ(IndexOfNOMNodeClass(absent, map.data(), static_cast<int32_t>(n)), -1);
    }
}

// A scheme class: typed children from its class map, a typed list that does
// not own its entries, and its own validation.
class TShelfNode : public TNOMNode
{
    QS_CLASS(TShelfNode, TNOMNode)
    using TNOMNode::TNOMNode;

    // Filled by AddChild alone, in the order items are added. The pointers are good only as long
    // as the base class keeps the nodes.
    std::vector<TItemNode*> Items;

    TNOMNodeClass GetChildClass(const UnicodeString& name) const override
    {
        // The entries must stay sorted as CompareNOMNames orders them, because the lookup is a
        // binary search. The count passed below must match the number of entries.
        static const TNOMNodeClassMap map[] = {
            {u"group", TNOMNodeClass::Of<TGroupNode>()},
            {u"item", TNOMNodeClass::Of<TItemNode>()},
        };
        // A name outside the map gives an empty class, and the child then becomes a plain
        // TNOMNode, as "other" does in the test below.
        return FindNOMNodeClass(name, map, 2);
    }
    // AddChildNode also ends up here, so Items is filled whichever of the two calls adds the
    // child.
    TNOMNode* AddChild(TOwned<TNOMNode> node) override
    {
        // Ownership moves to the base class first. After that node is no longer usable, so the
        // type check works on the returned pointer.
        TNOMNode* added = TNOMNode::AddChild(std::move(node));
        if (added->Is<TItemNode>())
            Items.push_back(static_cast<TItemNode*>(added));
        return added;
    }
    bool Validate() override
    {
        // Each item needs an id that reads as a 64-bit integer. Only when all have one does the
        // base class go on to ask the children.
        for (TItemNode* item : Items)
            if (!item->FindAttr(u"id") || !item->FindAttr(u"id")->IsInt64())
                return false;
        return TNOMNode::Validate();
    }
};

TEST(NodeModel, SchemeClassesTypeTheirChildren)
{
    auto shelf = New<TShelfNode>(u"shelf");
    TNOMNode* item = shelf->AddChildNode(u"item");
    TNOMNode* group = shelf->AddChildNode(u"group");
    TNOMNode* other = shelf->AddChildNode(u"other");
    EXPECT_TRUE(item->Is<TItemNode>());
    EXPECT_TRUE(group->Is<TGroupNode>());
    EXPECT_EQ(other->ClassType(), TNOMNode::StaticClass());
    // Stops the test if the list is empty, since the next line would read past its end.
    ASSERT_EQ(shelf->Items.size(), 1u);
    EXPECT_EQ(shelf->Items[0], item);
    EXPECT_EQ(S(item->Name), "item");

    EXPECT_FALSE(shelf->Validate());
    item->AddAttr(u"id", u"7");
    EXPECT_TRUE(shelf->Validate());
}

// The base validation asks every child and stops at the first refusal.
class TVerdictNode : public TNOMNode
{
    QS_CLASS(TVerdictNode, TNOMNode)
    using TNOMNode::TNOMNode;
    // Shared by all nodes of the class, so it must be set back to 0 before each validation that is
    // measured.
    static inline int Asked = 0;
    bool Validate() override
    {
        // Counts before the verdict, so a refusing node is included: "ok" then "bad" gives 2, and
        // the third node is not asked.
        ++Asked;
        return Value != u"bad";
    }
};

TEST(NodeModel, ValidateStopsAtTheFirstRefusal)
{
    auto root = New<TNOMNode>(u"r");
    EXPECT_TRUE(root->Validate()); // no children
    for (const char16_t* v : {u"ok", u"bad", u"ok"})
        root->AddChild(New<TVerdictNode>(TNOMName(u"v")))->SetValue(v);
    TVerdictNode::Asked = 0;
    EXPECT_FALSE(root->Validate());
    EXPECT_EQ(TVerdictNode::Asked, 2);
    root->Children[1]->SetValue(u"ok");
    TVerdictNode::Asked = 0;
    EXPECT_TRUE(root->Validate());
    EXPECT_EQ(TVerdictNode::Asked, 3);
}

TEST(NodeModel, FreeingTheRootFreesEveryNodeOnce)
{
    TLifeLog life;
    g_life = &life;
    const void* rootAddress = nullptr;
    {
        auto root = New<TCountedNode>(TNOMName(u"root"));
        for (int i = 0; i < 5; ++i) {
            TNOMNode* child = root->AddChildNode(u"c");
            // The attribute is created here and handed over, so that it is of the counted class.
            child->Attributes.Add(New<TCountedAttr>(TNOMName(u"a"), u"1"));
            for (int j = 0; j < 3; ++j)
                child->AddChildNode(u"g")->Attributes.Add(New<TCountedAttr>(TNOMName(u"b"), u"2"));
        }
        // One root, then five children that each bring themselves, one attribute, and three
        // grandchildren with an attribute each: 1 + 5 * (2 + 6) = 41.
        EXPECT_EQ(life.Alive, 1 + 5 * (2 + 3 * 2));
        rootAddress = root.get();
        Free(root);
    }
    EXPECT_EQ(life.Alive, 0);
    // A set drops duplicates, so equal sizes mean that no address was destroyed twice.
    std::set<const void*> unique(life.Destroyed.begin(), life.Destroyed.end());
    EXPECT_EQ(unique.size(), life.Destroyed.size());
    EXPECT_EQ(life.Destroyed.size(), 41u);
    // The root goes last: its subtree is freed in its BeforeDestruction.
    EXPECT_EQ(life.Destroyed.back(), rootAddress);
    g_life = nullptr;
}

TEST(NodeModel, ADeepTreeIsFreedWithoutRecursion)
{
    // Deeper than a recursive free survives on a thread's stack under the
    // address sanitizer; every node goes after its descendants.
    TLifeLog life;
    g_life = &life;
    constexpr int kDepth = 200000;
    std::vector<const void*> chain;
    {
        auto root = New<TCountedNode>(TNOMName(u"root"));
        TNOMNode* node = root.get();
        chain.push_back(node);
        for (int k = 0; k < kDepth; ++k) {
            node = node->AddChild(New<TCountedNode>(TNOMName(u"n")));
            chain.push_back(node);
            // True for k = 0, 1000, up to 199000, which makes 200 leaves. They give some chain
            // nodes a second child, so the freeing must also cope with siblings.
            if (k % 1000 == 0)
                node->AddChild(New<TCountedNode>(TNOMName(u"leaf")));
        }
        Free(root);
    }
    EXPECT_EQ(life.Alive, 0);
    // The chain holds the root and 200000 nodes below it; with the 200 leaves that makes 200201.
    EXPECT_EQ(life.Destroyed.size(), chain.size() + kDepth / 1000);
    std::vector<const void*> chainOrder;
    // A set keeps the lookup fast; a linear search for each of the 200201 destroyed nodes would
    // take far too long.
    const std::set<const void*> onChain(chain.begin(), chain.end());
    for (const void* p : life.Destroyed)
        if (onChain.count(p))
            chainOrder.push_back(p);
    // The chain was noted from the root downwards, so read backwards it starts at the deepest
    // node.
    EXPECT_TRUE(std::equal(chainOrder.begin(), chainOrder.end(), chain.rbegin()));
    g_life = nullptr;
}

TEST(NodeModel, ValueListGrowsAndClearsFromTheEnd)
{
    TLifeLog life;
    g_life = &life;
    std::vector<const void*> added;
    {
        TNOMValueList<TNOMAttr> list;
        std::vector<int32_t> capacities;
        for (int i = 0; i < 100; ++i) {
            added.push_back(list.Add(New<TCountedAttr>(TNOMName(u"a"), u"")));
            // Notes the capacity only when it changes, leaving one entry per growth step.
            if (capacities.empty() || capacities.back() != list.Capacity())
                capacities.push_back(list.Capacity());
        }
        // Growth is by 4 up to 12, by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95
        // and 95 + 23 = 118.
        EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Capacity(), 118);
        EXPECT_EQ(life.Alive, 0);
        // Clear frees the last item first, so the order of adding is reversed before the two lists
        // are compared. Clear also keeps the capacity.
        std::reverse(added.begin(), added.end());
        EXPECT_EQ(life.Destroyed, added);

        // Items still held when the list goes away are freed as well.
        list.Add(New<TCountedAttr>(TNOMName(u"a"), u""));
        EXPECT_EQ(life.Alive, 1);
    }
    EXPECT_EQ(life.Alive, 0);
    g_life = nullptr;
}

TEST(NodeModel, NamesShareStorageWhenCopied)
{
    TNOMName a(u"name");
    TNOMName b = a;
    TNOMName c(u"name");
    EXPECT_TRUE(a.SharesWith(b));
    // Equal text built separately has its own storage, yet compares equal below, so equality
    // cannot rest on shared storage alone.
    EXPECT_FALSE(a.SharesWith(c));
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a == u"name");
    EXPECT_TRUE(a != u"Name");
    EXPECT_TRUE(TNOMName().empty());
}

TEST(NodeModel, FormatSettingsUseADecimalPoint)
{
    EXPECT_EQ(NOMFormatSettings.DecimalSeparator, u'.');
    EXPECT_FALSE(NOMFormatSettings.LongMonthNames[0].empty()); // taken from the defaults at start-up
}

} // namespace
