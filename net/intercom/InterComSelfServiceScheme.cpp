/*
 * Builds the root nodes of two messages and the table that pairs their element names with node
 * classes, so that one set of name constants serves both.
 */
#include "net/intercom/InterComSelfServiceScheme.h"

namespace {

constexpr char16_t kCommandName[] = u"SelfServiceProtocolCommand";
constexpr char16_t kAcknowledgeName[] = u"SelfServiceAcknowledge";
constexpr char16_t kTextAttr[] = u"Text";

} // namespace

TOwned<TXML_SelfServiceProtocolCommand> TXML_SelfServiceProtocolCommand::CreateRoot()
{
    return New<TXML_SelfServiceProtocolCommand>(TNOMName(kCommandName));
}

TNOMAttr* TXML_SelfServiceProtocolCommand::GetText()
{
    if (TNOMAttr* attr = FindAttr(kTextAttr))
        return attr;
    return AddAttr(kTextAttr, u"");
}

TOwned<TXML_SelfServiceAcknowledge> TXML_SelfServiceAcknowledge::CreateRoot()
{
    return New<TXML_SelfServiceAcknowledge>(TNOMName(kAcknowledgeName));
}

// A new row goes in its sorted place, and kSelfServiceSchemeRootCount must grow with it, since the
// array takes its size from there.
const TNOMNodeClassMap* SelfServiceSchemeRoots()
{
    // clang-format off
    static const TNOMNodeClassMap roots[kSelfServiceSchemeRootCount] = {
        {kAcknowledgeName, TNOMNodeClass::Of<TXML_SelfServiceAcknowledge>()},
        {kCommandName,     TNOMNodeClass::Of<TXML_SelfServiceProtocolCommand>()},
    };
    // clang-format on
    return roots;
}
