/*
 * Walks the forms of the running application and collects, in their order, the UTF-8 text of each
 * open OK box; without an application the list is empty.
 */
#include "ShownMessages.h"

#include "base/text/Utf.h"
#include "ui/framework/app/Application.h"
#include "ui/widgets/dialogs/MessageForms.h"

namespace qs_test {

std::vector<std::string> ShownOkMessages()
{
    std::vector<std::string> found;
    if (!Application)
        return found;
    for (TForm* form : Application->Forms)
        if (auto* box = dynamic_cast<TOkForm*>(form); box && !box->Closed)
            found.push_back(StrToUtf8(box->MessageText));
    return found;
}

} // namespace qs_test
