{ window.IN_QUARROW = true; } function qw_get_user_id() { return '@USERID2@'; }
function qw_start_ping(data) {alert('ClientAlert:StartPing:' + JSON.stringify({data}));}
function qw_start_resolve_interface(ipAddress) {alert('ClientAlert:StartResolveInterface:' + JSON.stringify({ipAddress: ipAddress}));}
function qw_request_screen_info() {alert('ClientAlert:RequestScreenInfo:' + JSON.stringify({}));}
{ window.cWINDOW_STATE_CLOSED = 1; }{ window.cWINDOW_STATE_MINIMIZED = 2; }{ window.cWINDOW_STATE_OPENED = 3; }{ window.cWINDOW_STATE_OPENED_OVERLAY = 4; } function qw_request_window_state(callback) { if (typeof window.qw_request_window_state_stack !== "object") { window.qw_request_window_state_stack = []; }  window.qw_request_window_state_stack.push(callback); alert('ClientAlert:RequestWindowState:' + JSON.stringify({}));}
function qw_start_cloud_game(cloud_game_id, need_auth_code, package_kind, is_beta, typeId, distribId, work_mode, api_domain) {alert('ClientAlert:StartCloudGame:' + JSON.stringify({cloud_game_id: cloud_game_id, need_auth_code: need_auth_code, package_kind: package_kind, is_beta: is_beta, typeId: parseInt(typeId), distribId: parseInt(distribId), work_mode: work_mode, api_domain: api_domain}));}
function qw_goto_cloud_game_launch(typeId, distribId) {alert('ClientAlert:GotoCloudGameLaunch:' + JSON.stringify({typeId: parseInt(typeId), distribId: parseInt(distribId)}));}
function qw_demo_button_click(button, top, left, right, bottom) {alert('ClientAlert:DemoButtonClick:' + JSON.stringify({button: button, top: top, left: left, right: right, bottom: bottom}));}
function qw_demo_request_update_state() {alert('ClientAlert:DemoRequestUpdateState:' + JSON.stringify({}));}
function qw_dom_content_loaded(data) {alert('ClientAlert:DOMContentLoaded:' + JSON.stringify({data: data}));}
function qw_open_external_browser(url) {alert('ClientAlert:OpenExternalBrowser:' + JSON.stringify({url: url}));}
function qw_close_window() {alert('ClientAlert:CloseWindow:' + JSON.stringify({}));}
function qw_set_window_title(title) {alert('ClientAlert:SetWindowTitle:' + JSON.stringify({title: title}));}
function qw_set_window_size(width, height, unalign) {alert('ClientAlert:SetWindowSize:' + JSON.stringify({width: width, height: height, unalign: unalign}));}
function qw_logout() {alert('ClientAlert:Logout:' + JSON.stringify({}));}
function qw_update_cloud_info() {alert('ClientAlert:UpdateCloudInfo:' + JSON.stringify({}));}
function qw_game_settings(data) {alert('ClientAlert:GameSettings:' + JSON.stringify(data));}
