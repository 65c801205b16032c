/*
 * Builds the application's menu bar as a GMenu model, together with the GActions behind it, and
 * binds own items' accelerators on a window. Every own item activates one shared string-parameter
 * action, "menu", with its id as target, so a single callback dispatches all choices. Each
 * standard item (about, cut, copy, paste, select all) has its own parameterless action that calls
 * the StandardActions runner with that item. install_menu adds the "app." actions the model and
 * the shortcuts refer to, and install_shortcuts reuses the same shared action name for key
 * presses.
 */
#include "shell/gtk/gtk_menu.h"

#include <string>

#include "shell/gtk/accelerator.h"

namespace scrivlane::shell::gtk {

namespace {

constexpr const char* kChoiceAction = "menu";

struct Standard {
  StandardItem item;
  const char* action;
  const char* label;
  const char* accelerator;  // shown only: the web view handles these keys itself
};

constexpr Standard kStandard[] = {
    {StandardItem::About, "about", "关于 Scrivlane", nullptr},
    {StandardItem::Cut, "cut", "剪切", "<Control>x"},
    {StandardItem::Copy, "copy", "复制", "<Control>c"},
    {StandardItem::Paste, "paste", "粘贴", "<Control>v"},
    {StandardItem::SelectAll, "select-all", "全选", "<Control>a"},
};

const Standard& standard_of(StandardItem item) {
  for (const Standard& standard : kStandard) {
    if (standard.item == item) return standard;
  }
  // An item missing from the table falls back to the first entry, About.
  return kStandard[0];
}

template <class F>
void add_action(GtkApplication* app, const char* name, const GVariantType* parameter, F callback) {
  GSimpleAction* action = g_simple_action_new(name, parameter);
  // The callback lives on the heap; the destroy notify deletes it when the activate handler is
  // disconnected, at the latest when the action is finalized.
  auto* held = new F(std::move(callback));
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* value, gpointer data) { (*static_cast<F*>(data))(value); }),
      held, [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, G_CONNECT_DEFAULT);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  // The application's action map holds its own reference, so the local one is dropped.
  g_object_unref(action);
}

GMenuItem* menu_item(const MenuItem& item) {
  if (item.kind == MenuItem::Kind::Standard) {
    const Standard& standard = standard_of(item.standard);
    // Actions are added to the application, so items name them with the "app." prefix, e.g.
    // "app.cut".
    GMenuItem* out = g_menu_item_new(standard.label, (std::string("app.") + standard.action).c_str());
    if (standard.accelerator != nullptr) g_menu_item_set_attribute(out, "accel", "s", standard.accelerator);
    return out;
  }
  // Own items get no action at creation; action and target are set next so the id travels as the
  // string parameter, e.g. id "export" activates app.menu with "export".
  GMenuItem* out = g_menu_item_new(std::string(item.label).c_str(), nullptr);
  g_menu_item_set_action_and_target_value(out, (std::string("app.") + kChoiceAction).c_str(),
                                          g_variant_new_string(std::string(item.id).c_str()));
  if (!item.accelerator.empty()) {
    // The accel attribute is only shown in the menu, converted to GTK's syntax by gtk_accelerator;
    // the keys themselves are bound by install_shortcuts.
    g_menu_item_set_attribute(out, "accel", "s", gtk_accelerator(item.accelerator).c_str());
  }
  return out;
}

// Separators become section boundaries.
GMenu* submenu_model(const Submenu& submenu) {
  // A submenu always has at least one section, possibly empty; consecutive separators leave an
  // empty section between them.
  GMenu* model = g_menu_new();
  GMenu* section = g_menu_new();
  const auto close_section = [&] {
    // The menu keeps its own reference to the appended section, so the local one is dropped.
    g_menu_append_section(model, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
  };
  for (const MenuItem& item : submenu.items) {
    if (item.kind == MenuItem::Kind::Separator) {
      close_section();
      section = g_menu_new();
      continue;
    }
    GMenuItem* entry = menu_item(item);
    g_menu_append_item(section, entry);
    g_object_unref(entry);
  }
  close_section();
  return model;
}

}  // namespace

GMenuModel* install_menu(GtkApplication* app, const Menu& menu, std::function<void(std::string_view id)> on_choice,
                  StandardActions standard) {
  add_action(app, kChoiceAction, G_VARIANT_TYPE_STRING, [on_choice = std::move(on_choice)](GVariant* id) {
    on_choice(g_variant_get_string(id, nullptr));
  });
  for (const Standard& entry : kStandard) {
    // Each standard action holds its own copy of the runner together with the item it stands for.
    add_action(app, entry.action, nullptr, [run = standard.run, item = entry.item](GVariant*) { run(item); });
  }
  GMenu* bar = g_menu_new();
  for (const Submenu& submenu : menu) {
    GMenu* model = submenu_model(submenu);
    g_menu_append_submenu(bar, std::string(submenu.title).c_str(), G_MENU_MODEL(model));
    // The bar holds the submenu model, so the local reference is dropped.
    g_object_unref(model);
  }
  // The caller receives the only reference to the bar.
  return G_MENU_MODEL(bar);
}

void install_shortcuts(GtkWindow* window, const Menu& menu) {
  GtkEventController* controller = gtk_shortcut_controller_new();
  // In the capture phase the window's controller sees keys before the web view inside it.
  gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
  for (const Submenu& submenu : menu) {
    for (const MenuItem& item : submenu.items) {
      // Standard items and own items without an accelerator are skipped.
      if (item.kind != MenuItem::Kind::Own || item.accelerator.empty()) continue;
      GtkShortcut* shortcut =
          gtk_shortcut_new(gtk_shortcut_trigger_parse_string(gtk_accelerator(item.accelerator).c_str()),
                           gtk_named_action_new((std::string("app.") + kChoiceAction).c_str()));
      // The id is the named action's argument, matching the target the menu items use, so a key
      // and a click reach on_choice the same way.
      gtk_shortcut_set_arguments(shortcut, g_variant_new_string(std::string(item.id).c_str()));
      gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller), shortcut);
    }
  }
  gtk_widget_add_controller(GTK_WIDGET(window), controller);
}

}  // namespace scrivlane::shell::gtk
