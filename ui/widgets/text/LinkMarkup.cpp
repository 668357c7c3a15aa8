/*
 * Builds link elements through the XML writer and puts them into running text. Text around a link
 * is copied as it stands, so markup there stays markup, while the words of the link become the
 * element's value.
 */
#include "ui/widgets/text/LinkMarkup.h"

#include "base/formats/NodeModel.h"
#include "base/formats/XmlWriter.h"
#include "base/text/Utf.h"

namespace {

const UnicodeString kLinkMarker = u"{link}";

} // namespace

UnicodeString MakeHtmlLink(const UnicodeString& text, const UnicodeString& href, const UnicodeString& title)
{
    TOwned<TNOMNode> node = New<TNOMNode>(TNOMName(u"a"));
    node->SetValue(text);
    node->AddAttr(TNOMName(u"href"), href);
    if (!title.empty())
        node->AddAttr(TNOMName(u"title"), title);
    return Utf8ToStr(NOMToXMLString(node.get(), 0));
}

UnicodeString MakeHtmlLink(const UnicodeString& text, const UnicodeString& url)
{
    return MakeHtmlLink(text, url, url);
}

UnicodeString ReplaceLinkSpan(const UnicodeString& text, const UnicodeString& marker,
                              const UnicodeString& href, const UnicodeString& title)
{
    if (marker.empty())
        return text;
    const size_t first = text.find(marker);
    if (first == UnicodeString::npos)
        return text;
    // The search restarts one character after the first marker. In "See {link}here{link}." the
    // markers lie at 4 and 14, so inner is 10, the link text is "here" and the tail starts at 20.
    const size_t second = text.find(marker, first + 1);
    if (second == UnicodeString::npos)
        return text;
    const size_t inner = first + marker.size();
    // Markers that overlap leave no text between them.
    const UnicodeString linkText = second > inner ? text.substr(inner, second - inner) : UnicodeString();
    return text.substr(0, first) + MakeHtmlLink(linkText, href, title) + text.substr(second + marker.size());
}

UnicodeString FormatI18NWithLink(TI18N id, const UnicodeString& href, const UnicodeString& title)
{
    // Filling both %s with the marker shows where the translation put the words of the link.
    const UnicodeString formatted = FormatI18NString(id, {kLinkMarker, kLinkMarker});
    return ReplaceLinkSpan(formatted, kLinkMarker, href, title);
}
