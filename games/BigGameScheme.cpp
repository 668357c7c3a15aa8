/*
 * Maps XML element names to node classes and keeps typed lists of the children that game nodes
 * receive. The root map functions cover top-level names, while the child maps are searched by each
 * node's GetChildClass. AddChild passes a node to the TNOMNode base and then lists it by class, so
 * the lists made in AfterConstruction must exist before the first child is added.
 */
#include "games/BigGameScheme.h"

namespace {

template <class T> TNOMNodeClassMap Entry(const char16_t* name)
{
    return {name, TNOMNodeClass::Of<T>()};
}

TNOMNodeClass FindIn(std::span<const TNOMNodeClassMap> map, const UnicodeString& name)
{
    // The map travels as pointer and count; the narrowing cast is harmless because the tables here
    // hold at most five entries.
    return FindNOMNodeClass(name, map.data(), static_cast<int32_t>(map.size()));
}

// Appends the node to the list when it is of the class.
void ListWhenOfClass(TList* list, TNOMNode* node, TClass cls)
{
    if (node->InheritsFrom(cls))
        list->Add(node);
}

} // namespace

std::span<const TNOMNodeClassMap> GameRootMap()
{
    // Static storage keeps the array alive after the return; a span over an ordinary local array
    // would dangle. The other map functions rely on the same rule.
    static const TNOMNodeClassMap map[] = {Entry<TXML_Game>(u"Game")};
    return map;
}

std::span<const TNOMNodeClassMap> BigGameRootMap()
{
    static const TNOMNodeClassMap map[] = {Entry<TXML_BigGame>(u"BigGame")};
    return map;
}

std::span<const TNOMNodeClassMap> BigGameItemRootMap()
{
    static const TNOMNodeClassMap map[] = {Entry<TXML_BigGameItem>(u"BigGameItem")};
    return map;
}

std::span<const TNOMNodeClassMap> XLGameConfigRootMap()
{
    static const TNOMNodeClassMap map[] = {Entry<TXML_XLGameConfig>(u"XLGameConfig")};
    return map;
}

std::span<const TNOMNodeClassMap> BigGameSchemeRootMap()
{
    // Combines the entries of the four single-root maps, so a new root type has to be added both
    // here and in its own map.
    static const TNOMNodeClassMap map[] = {
        Entry<TXML_BigGame>(u"BigGame"),
        Entry<TXML_BigGameItem>(u"BigGameItem"),
        Entry<TXML_Game>(u"Game"),
        Entry<TXML_XLGameConfig>(u"XLGameConfig"),
    };
    return map;
}

std::span<const TNOMNodeClassMap> GameChildMap()
{
    static const TNOMNodeClassMap map[] = {Entry<TXML_Game_GameItem>(u"GameItem")};
    return map;
}

std::span<const TNOMNodeClassMap> BigGameChildMap()
{
    static const TNOMNodeClassMap map[] = {
        Entry<TXML_BigGame_BigGameItem>(u"BigGameItem"),
        Entry<TXML_BigGame_EncBigGameItem>(u"EncBigGameItem"),
    };
    return map;
}

std::span<const TNOMNodeClassMap> XLGameConfigChildMap()
{
    static const TNOMNodeClassMap map[] = {
        Entry<TXML_XLGameConfig_BuilderConfig>(u"BuilderConfig"),
        Entry<TXML_XLGameConfig_LegacyConfig>(u"Config"),
        Entry<TXML_XLGameConfig_GameItem>(u"GameItem"),
        Entry<TXML_XLGameConfig_LauncherConfig>(u"LauncherConfig"),
        Entry<TXML_XLGameConfig_LegacyXToolConfig>(u"XToolConfig"),
    };
    return map;
}

// TXML_Game

void TXML_Game::AfterConstruction()
{
    TNOMNode::AfterConstruction();
    gameItems_ = New<TList>();
}

void TXML_Game::BeforeDestruction()
{
    TNOMNode::BeforeDestruction();
    Free(gameItems_);
}

TNOMNodeClass TXML_Game::GetChildClass(const UnicodeString& name) const
{
    return FindIn(GameChildMap(), name);
}

TNOMNode* TXML_Game::AddChild(TOwned<TNOMNode> node)
{
    // Ownership moves into the base call, so only the returned pointer may be used afterwards.
    TNOMNode* child = TNOMNode::AddChild(std::move(node));
    ListWhenOfClass(gameItems_.get(), child, TXML_Game_GameItem::StaticClass());
    return child;
}

// TXML_BigGame

void TXML_BigGame::AfterConstruction()
{
    TNOMNode::AfterConstruction();
    encItems_ = New<TList>();
    items_ = New<TList>();
}

void TXML_BigGame::BeforeDestruction()
{
    // The base teardown runs while both lists still exist; they are freed after it.
    TNOMNode::BeforeDestruction();
    Free(items_);
    Free(encItems_);
}

TNOMNodeClass TXML_BigGame::GetChildClass(const UnicodeString& name) const
{
    return FindIn(BigGameChildMap(), name);
}

TNOMNode* TXML_BigGame::AddChild(TOwned<TNOMNode> node)
{
    TNOMNode* child = TNOMNode::AddChild(std::move(node));
    // Both tests run on every child, and one matching neither class is still added through the
    // base but not listed.
    ListWhenOfClass(encItems_.get(), child, TXML_BigGame_EncBigGameItem::StaticClass());
    ListWhenOfClass(items_.get(), child, TXML_BigGame_BigGameItem::StaticClass());
    return child;
}

// TXML_XLGameConfig

TNOMNodeClass TXML_XLGameConfig::GetChildClass(const UnicodeString& name) const
{
    return FindIn(XLGameConfigChildMap(), name);
}
