// A right click on a page: the context-menu parameters and an empty menu
// model given to the program's on_before_context_menu. The program shows its
// own menu; no engine menu ever shows, and run_context_menu is not asked.
#include "StubBackend.h"

namespace cefstub {

namespace {

// Wraps the details of a right click and an empty menu in reference-counted CEF objects and passes
// them to the client's context-menu handler. ContextMenu logs the event, looks up the handler and,
// if it has the callback, builds both objects for that one call. The parameter getters have no
// captures; they find their data by casting the C struct back to the object around it. Nothing is
// read back from the menu model after the call.
struct ContextMenuParams
{
    // Must stay the first member: Of casts a pointer to C straight to the whole object.
    cef_context_menu_params_t C;
    std::atomic<int> Refs{1};
    ContextMenuInfo Info;
    static const ContextMenuInfo& Of(cef_context_menu_params_t* self)
    {
        return reinterpret_cast<ContextMenuParams*>(self)->Info;
    }
};

cef_context_menu_params_t* NewParams(const ContextMenuInfo& info)
{
    auto* params = new ContextMenuParams;
    CEFSTUB_FILL_ZERO(cef_context_menu_params_t, params->C);
    TRefCounted<ContextMenuParams, cef_context_menu_params_t>::Init(params);
    // The click details are copied, so the getters do not depend on the caller's info still being
    // there if the program keeps a reference.
    params->Info = info;
    auto& c = params->C;
    c.get_xcoord = [](cef_context_menu_params_t* self) { return ContextMenuParams::Of(self).X; };
    c.get_ycoord = [](cef_context_menu_params_t* self) { return ContextMenuParams::Of(self).Y; };
    c.get_type_flags = [](cef_context_menu_params_t* self) {
        return static_cast<cef_context_menu_type_flags_t>(ContextMenuParams::Of(self).TypeFlags);
    };
    c.get_edit_state_flags = [](cef_context_menu_params_t* self) {
        return static_cast<cef_context_menu_edit_state_flags_t>(ContextMenuParams::Of(self).EditFlags);
    };
    c.is_editable = [](cef_context_menu_params_t* self) {
        return ContextMenuParams::Of(self).Editable ? 1 : 0;
    };
    c.get_page_url = [](cef_context_menu_params_t* self) {
        // Each call makes a new string, which the receiver has to free, as CEF's userfree strings
        // require.
        return UserFreeText(ContextMenuParams::Of(self).PageUrl);
    };
    c.get_frame_url = [](cef_context_menu_params_t* self) {
        return UserFreeText(ContextMenuParams::Of(self).FrameUrl);
    };
    c.get_link_url = [](cef_context_menu_params_t* self) {
        return UserFreeText(ContextMenuParams::Of(self).LinkUrl);
    };
    // The same function serves both slots, so the filtered and unfiltered link addresses are
    // equal.
    c.get_unfiltered_link_url = c.get_link_url;
    c.get_selection_text = [](cef_context_menu_params_t* self) {
        return UserFreeText(ContextMenuParams::Of(self).SelectionText);
    };
    // These four texts are not part of the click details, so their getters are set to answer an
    // empty string.
    for (auto* slot : {&c.get_source_url, &c.get_title_text, &c.get_frame_charset, &c.get_misspelled_word})
        *slot = [](cef_context_menu_params_t*) { return UserFreeText({}); };
    return &params->C;
}

// A model without items: Clear and the count are all the program asks.
struct MenuModel
{
    // First member here too, since the program only gets the address of C.
    cef_menu_model_t C;
    std::atomic<int> Refs{1};
};

cef_menu_model_t* NewEmptyModel()
{
    auto* model = new MenuModel;
    CEFSTUB_FILL_ZERO(cef_menu_model_t, model->C);
    TRefCounted<MenuModel, cef_menu_model_t>::Init(model);
    // The answers agree with each other for a model that stays empty: clearing succeeds, the count
    // is 0 and any command id is looked up as -1, not found.
    model->C.clear = [](cef_menu_model_t*) { return 1; };
    model->C.get_count = [](cef_menu_model_t*) { return size_t{0}; };
    model->C.get_index_of = [](cef_menu_model_t*, int) { return -1; };
    return &model->C;
}

} // namespace

void ContextMenu(const BrowserPtr& browser, const ContextMenuInfo& info)
{
    // Logged before the handler is looked up, so a right click shows in the event log even when
    // the client has no handler for it.
    Record("on_before_context_menu", "\"browser\":" + std::to_string(browser->Id) +
                                         ",\"type_flags\":" + std::to_string(info.TypeFlags) +
                                         ",\"edit_flags\":" + std::to_string(info.EditFlags) +
                                         ",\"page_url\":" + JsonQuoted(info.PageUrl));
    auto handler = HandlerOf<&cef_client_t::get_context_menu_handler>(browser);
    // The client may lack the handler, or the handler may leave this callback null; the click then
    // ends here.
    if (!handler || !handler->on_before_context_menu)
        return;
    THeld<cef_context_menu_params_t> params(NewParams(info));
    THeld<cef_menu_model_t> model(NewEmptyModel());
    // The browser and frame objects are made for this call, one reference each, which passes to
    // the handler. The local handler reference keeps the handler itself alive until the call
    // returns.
    handler->on_before_context_menu(handler.Get(), NewBrowser(browser), NewFrame(browser), params.Give(),
                                    model.Give());
}

} // namespace cefstub
