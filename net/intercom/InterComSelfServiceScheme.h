// The two messages of the single-instance hand-over, shared by the running
// copy and the copy that hands its command over.
//
// "SelfServiceProtocolCommand" carries the whole custom-scheme URL in its
// "Text" attribute; "SelfServiceAcknowledge" is empty. Both travel as
// InterCom XML frames (UTF-8 with a byte-order mark, no declaration).
#pragma once

#include "base/core/CoreTypes.h"
#include "base/formats/NodeModel.h"

#include <cstdint>

// The peer role of a self-service client (field 4 of its address).
constexpr int32_t kICRoleSelfService = 7;

class TXML_SelfServiceProtocolCommand : public TNOMNode
{
    QS_CLASS(TXML_SelfServiceProtocolCommand, TNOMNode)

    using TNOMNode::TNOMNode;
    // An empty node of the element.
    static TOwned<TXML_SelfServiceProtocolCommand> CreateRoot();
    // The last "Text" attribute, added empty when there is none.
    TNOMAttr* GetText();
};

class TXML_SelfServiceAcknowledge : public TNOMNode
{
    QS_CLASS(TXML_SelfServiceAcknowledge, TNOMNode)

    using TNOMNode::TNOMNode;
    static TOwned<TXML_SelfServiceAcknowledge> CreateRoot();
};

// The root table of the scheme (sorted by name) and its length.
const TNOMNodeClassMap* SelfServiceSchemeRoots();
constexpr int32_t kSelfServiceSchemeRootCount = 2;
