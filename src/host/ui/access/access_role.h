#pragma once

// The roles an AccessNode may carry. Widgets and the application use only
// these, so the accessibility bridge can map every one of them onto the
// nearest role of the platform's accessibility layer.
namespace host::access_role {

inline constexpr char kApplication[] = "application root";
inline constexpr char kDialog[] = "dialog";
inline constexpr char kButton[] = "button";
inline constexpr char kRadioButton[] = "radio button";
inline constexpr char kSwitch[] = "switch";
inline constexpr char kTextInput[] = "text input";
inline constexpr char kMenu[] = "menu";
inline constexpr char kMenuItem[] = "menu item";
inline constexpr char kList[] = "list";
inline constexpr char kListItem[] = "list item";
inline constexpr char kTree[] = "tree";
inline constexpr char kTreeItem[] = "tree item";
inline constexpr char kToolbar[] = "toolbar";
inline constexpr char kPane[] = "pane";
inline constexpr char kDocument[] = "document";
inline constexpr char kProgress[] = "progress indicator";
inline constexpr char kStatus[] = "status";

}  // namespace host::access_role
