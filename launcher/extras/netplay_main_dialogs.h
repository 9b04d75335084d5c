// The main window's netplay dialogs (network settings, joining a locked
// lobby, joining by address, the ignored and blocked players) and the
// sign-in page (view 9). Each draws nothing without a netplay provider; the
// dialogs open while their flag in the netplay page state is set.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_network_settings_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_join_lobby_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_join_direct_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_moderation_list_modal(LauncherModel* model, const LauncherTheme& theme);
// `now` is a clock in seconds (the frame time when drawn by the window).
void draw_sign_in_page(LauncherModel* model, const LauncherTheme& theme, double now);

// The dialogs' actions, without drawing.
// "Cancel": the edit buffer goes back to the provider's server URL.
void network_settings_cancel(LauncherModel* model);
// "Save": hands the URL to the provider, saves the settings and connects.
// False (nothing done) while the buffer is empty.
bool network_settings_save(LauncherModel* model);
// The texts of a failed join, by the provider's code: from the lobby list or
// by address.
const char* join_lobby_failure_text(int code);
const char* join_direct_failure_text(int code);
// Whether "Join Direct" is enabled: a host and a port of digits, 1..65535.
bool join_direct_can_join(const char* host, const char* port);
// "Join" / "Join Direct": true when the room was joined and the dialog
// closes; otherwise the reason, if any, is in the model's lobby status.
bool join_lobby_with_password(LauncherModel* model);
bool join_direct_address(LauncherModel* model);
