/*
 * Builds the fixed menu bar of four submenus. They hold own items with Chinese labels and
 * toolkit-neutral accelerators, separators, and standard items the platform provides.
 */
#include "shell/menu.h"

namespace scrivlane::shell {

namespace {

// Sets `standard` to About only because every item carries one; `kind` marks the item as own.
MenuItem own(std::string_view id, std::string_view label, std::string_view accelerator = {}) {
  return {MenuItem::Kind::Own, id, label, accelerator, StandardItem::About};
}
MenuItem separator() { return {MenuItem::Kind::Separator, {}, {}, {}, StandardItem::About}; }
MenuItem standard(StandardItem item) { return {MenuItem::Kind::Standard, {}, {}, {}, item}; }

}  // namespace

// The own ids, such as "close-tab", are what choosing an item sends to the page.
Menu build_menu() {
  return {
      {"Scrivlane", {standard(StandardItem::About), separator(), own("quit", "退出 Scrivlane", "CmdOrCtrl+Q")}},
      {"文件",
       {own("new", "新建笔记", "CmdOrCtrl+N"), own("open", "打开…", "CmdOrCtrl+O"), separator(),
        own("save", "保存", "CmdOrCtrl+S"), own("export", "导出 HTML", "CmdOrCtrl+E"), separator(),
        own("close-tab", "关闭标签", "CmdOrCtrl+W")}},
      {"编辑",
       {own("undo", "撤销", "CmdOrCtrl+Z"), own("redo", "重做", "CmdOrCtrl+Shift+Z"), separator(),
        standard(StandardItem::Cut), standard(StandardItem::Copy), standard(StandardItem::Paste),
        standard(StandardItem::SelectAll)}},
      {"视图",
       {own("search", "搜索笔记", "CmdOrCtrl+K"), own("cycle-view", "切换视图", "CmdOrCtrl+\\"),
        own("zen", "写作区", "CmdOrCtrl+Shift+F"), separator(),
        own("theme", "切换外观"), own("focus", "专注模式")}},
  };
}

}  // namespace scrivlane::shell
