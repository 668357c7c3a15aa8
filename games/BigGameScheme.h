// The typed binding of the game description documents (module
// BigGameScheme): the element-name maps, the node classes the node model
// makes for them, one accessor per attribute and kind, and Validate.
//
// Four document kinds are mapped; the launcher reads only "Game" (one
// "GameItem" per description). "BigGame", "BigGameItem" and "XLGameConfig"
// are declared and mapped but never loaded. The complex types and their
// accessors come from games/schemegen/BigGameScheme.def
// (BigGameSchemeTypes.h, generated). Accessors never fail: a missing
// attribute reads as nil, empty text, 0 or false; a value that is not a
// number reads 0 (false as bool). Validate answers whether the element's own
// rules hold and every child validates. The root lists hold references to
// children of the expected class only (the tree owns the nodes); an index
// outside 0..count-1 raises EListError. Maps are sorted in CompareNOMNames
// order for FindNOMNodeClass. Nodes belong to one tree on one thread.
#pragma once

#include "base/containers/Lists.h"
#include "base/formats/NodeModel.h"
#include "games/BigGameSchemeTypes.h"

#include <span>

// Element classes: no members of their own.
class TXML_Game_GameItem : public TXML_ComplexType_BigGame
{
    QS_CLASS(TXML_Game_GameItem, TXML_ComplexType_BigGame)
    using TXML_ComplexType_BigGame::TXML_ComplexType_BigGame;
};

class TXML_BigGameItem : public TXML_ComplexType_BigGame
{
    QS_CLASS(TXML_BigGameItem, TXML_ComplexType_BigGame)
    using TXML_ComplexType_BigGame::TXML_ComplexType_BigGame;
};

class TXML_BigGame_BigGameItem : public TXML_ComplexType_BigGame
{
    QS_CLASS(TXML_BigGame_BigGameItem, TXML_ComplexType_BigGame)
    using TXML_ComplexType_BigGame::TXML_ComplexType_BigGame;
};

class TXML_XLGameConfig_GameItem : public TXML_ComplexType_BigGame
{
    QS_CLASS(TXML_XLGameConfig_GameItem, TXML_ComplexType_BigGame)
    using TXML_ComplexType_BigGame::TXML_ComplexType_BigGame;
};

class TXML_BigGame_EncBigGameItem : public TXML_ComplexType_EncBigGame
{
    QS_CLASS(TXML_BigGame_EncBigGameItem, TXML_ComplexType_EncBigGame)
    using TXML_ComplexType_EncBigGame::TXML_ComplexType_EncBigGame;
};

class TXML_XLGameConfig_LauncherConfig : public TXML_ComplexType_XLConfig
{
    QS_CLASS(TXML_XLGameConfig_LauncherConfig, TXML_ComplexType_XLConfig)
    using TXML_ComplexType_XLConfig::TXML_ComplexType_XLConfig;
};

class TXML_XLGameConfig_LegacyConfig : public TXML_ComplexType_XLConfig
{
    QS_CLASS(TXML_XLGameConfig_LegacyConfig, TXML_ComplexType_XLConfig)
    using TXML_ComplexType_XLConfig::TXML_ComplexType_XLConfig;
};

class TXML_XLGameConfig_BuilderConfig : public TXML_ComplexType_XLBuilderConfig
{
    QS_CLASS(TXML_XLGameConfig_BuilderConfig, TXML_ComplexType_XLBuilderConfig)
    using TXML_ComplexType_XLBuilderConfig::TXML_ComplexType_XLBuilderConfig;
};

class TXML_XLGameConfig_LegacyXToolConfig : public TXML_ComplexType_XLBuilderConfig
{
    QS_CLASS(TXML_XLGameConfig_LegacyXToolConfig, TXML_ComplexType_XLBuilderConfig)
    using TXML_ComplexType_XLBuilderConfig::TXML_ComplexType_XLBuilderConfig;
};

// Root "Game": lists its "GameItem" children.
class TXML_Game : public TNOMNode
{
    QS_CLASS(TXML_Game, TNOMNode)

    using TNOMNode::TNOMNode;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    TNOMNodeClass GetChildClass(const UnicodeString& name) const override;
    TNOMNode* AddChild(TOwned<TNOMNode> node) override;

    int32_t GameItemCount() const { return gameItems_->Count(); }
    TXML_Game_GameItem* GameItem(int32_t index) const
    {
        return static_cast<TXML_Game_GameItem*>(gameItems_->Get(index));
    }

private:
    TOwned<TList> gameItems_;
};

// Root "BigGame": lists its "EncBigGameItem" and "BigGameItem" children.
class TXML_BigGame : public TNOMNode
{
    QS_CLASS(TXML_BigGame, TNOMNode)

    using TNOMNode::TNOMNode;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    TNOMNodeClass GetChildClass(const UnicodeString& name) const override;
    TNOMNode* AddChild(TOwned<TNOMNode> node) override;

    int32_t EncBigGameItemCount() const { return encItems_->Count(); }
    TXML_BigGame_EncBigGameItem* EncBigGameItem(int32_t index) const
    {
        return static_cast<TXML_BigGame_EncBigGameItem*>(encItems_->Get(index));
    }
    int32_t BigGameItemCount() const { return items_->Count(); }
    TXML_BigGame_BigGameItem* BigGameItem(int32_t index) const
    {
        return static_cast<TXML_BigGame_BigGameItem*>(items_->Get(index));
    }

private:
    TOwned<TList> encItems_;
    TOwned<TList> items_;
};

// Root "XLGameConfig": maps its five child names, keeps no lists.
class TXML_XLGameConfig : public TNOMNode
{
    QS_CLASS(TXML_XLGameConfig, TNOMNode)

    using TNOMNode::TNOMNode;
    TNOMNodeClass GetChildClass(const UnicodeString& name) const override;
};

// The element-name maps, sorted for FindNOMNodeClass.
// One entry each: the root maps of the four document kinds.
std::span<const TNOMNodeClassMap> GameRootMap();
std::span<const TNOMNodeClassMap> BigGameRootMap();
std::span<const TNOMNodeClassMap> BigGameItemRootMap();
std::span<const TNOMNodeClassMap> XLGameConfigRootMap();
// "BigGame", "BigGameItem", "Game", "XLGameConfig"; passed to no parser.
std::span<const TNOMNodeClassMap> BigGameSchemeRootMap();
// The child maps of "Game" (1), "BigGame" (2) and "XLGameConfig" (5).
std::span<const TNOMNodeClassMap> GameChildMap();
std::span<const TNOMNodeClassMap> BigGameChildMap();
std::span<const TNOMNodeClassMap> XLGameConfigChildMap();
