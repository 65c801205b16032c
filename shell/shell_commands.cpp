#include "shell/shell_commands.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace scrivlane::shell {

namespace {

using nlohmann::json;

// Reads arguments in order; the first that fails to decode is the error of the whole call.
struct ArgReader {
  std::string_view command;
  const json& args;
  std::string error;

  void fail(std::string_view key, std::string_view reason) {
    if (error.empty()) {
      error = "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
    }
  }

  // A missing or null member is none.
  template <class T>
  std::optional<T> optional(const char* key) {
    const auto it = args.find(key);
    if (!error.empty() || it == args.end() || it->is_null()) return std::nullopt;
    try {
      return it->get<T>();
    } catch (const json::exception& failure) {
      fail(key, failure.what());
      return std::nullopt;
    }
  }

  template <class T>
  T required(const char* key) {
    if (error.empty() && !args.contains(key)) {
      fail(key, "command " + std::string(command) + " missing required key " + key);
    }
    return optional<T>(key).value_or(T{});
  }
};

std::vector<FileFilter> filters_of(ArgReader& reader) {
  std::vector<FileFilter> filters;
  const auto list = reader.optional<json>("filters");
  if (!list) return filters;
  try {
    for (const json& filter : list->get<std::vector<json>>()) {
      filters.push_back({filter.at("name").get<std::string>(), filter.at("extensions").get<std::vector<std::string>>()});
    }
  } catch (const json::exception& failure) {
    reader.fail("filters", failure.what());
  }
  return filters;
}

std::optional<DialogRequest> dialog_request(ArgReader& reader) {
  DialogRequest request;
  if (reader.command == "dialog_message") {
    request.kind = DialogRequest::Kind::Message;
    request.message = reader.required<std::string>("message");
    request.title = reader.optional<std::string>("title").value_or("");
  } else {
    request.kind = reader.command == "dialog_save" ? DialogRequest::Kind::Save : DialogRequest::Kind::Open;
    request.title = reader.optional<std::string>("title").value_or("");
    if (request.kind == DialogRequest::Kind::Open) {
      request.directory = reader.optional<bool>("directory").value_or(false);
      request.multiple = reader.optional<bool>("multiple").value_or(false);
    }
    request.filters = filters_of(reader);
    request.default_path = reader.optional<std::string>("defaultPath").value_or("");
  }
  if (!reader.error.empty()) return std::nullopt;
  return request;
}

json dialog_answer(const DialogRequest& request, const std::vector<std::string>& paths) {
  if (request.kind == DialogRequest::Kind::Message || paths.empty()) return nullptr;
  if (request.multiple) return paths;
  return paths.front();
}

// Command names of the dialog facility, as the permission set names its requests.
std::optional<std::string_view> dialog_of(std::string_view name) {
  for (std::string_view request : {"open", "save", "message"}) {
    if (name.size() == 7 + request.size() && name.starts_with("dialog_") && name.ends_with(request)) return request;
  }
  return std::nullopt;
}

}  // namespace

bool serve_shell_command(Platform& platform, Window& window, const config::Permissions& permissions,
                         std::string_view name, std::string_view args_json, const Reply& reply) {
  const bool window_command = name == "window_close" || name == "window_destroy" || name == "window_set_appearance";
  const auto dialog = dialog_of(name);
  if (!window_command && !dialog) return false;

  const json args = json::parse(args_json, nullptr, false);
  if (!args.is_object()) {
    reply.err("invalid args for command `" + std::string(name) + "`: not a JSON object");
    return true;
  }
  ArgReader reader{name, args, {}};
  if (name == "window_close") {
    reply.ok("null");
    window.request_close();
  } else if (name == "window_destroy") {
    reply.ok("null");
    window.destroy();
  } else if (name == "window_set_appearance") {
    const auto theme = reader.optional<std::string>("scheme");
    if (!reader.error.empty() || (theme && *theme != "light" && *theme != "dark")) {
      reply.err(reader.error.empty() ? "unknown scheme " + *theme : reader.error);
      return true;
    }
    window.set_theme(!theme ? Theme::System : *theme == "dark" ? Theme::Dark : Theme::Light);
    reply.ok("null");
  } else if (!config::dialog_allowed(permissions, *dialog)) {
    reply.err("dialog." + std::string(*dialog) + " not allowed");
  } else if (auto request = dialog_request(reader)) {
    platform.show_dialog(&window, *request, [reply, request = *request](std::vector<std::string> paths) {
      reply.ok(dialog_answer(request, paths).dump(-1, ' ', false, json::error_handler_t::replace));
    });
  } else {
    reply.err(reader.error);
  }
  return true;
}

}  // namespace scrivlane::shell
