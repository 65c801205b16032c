#include "app/network/network_commands.h"

#include "app/network/update_check.h"
#include "app/network/usage_report.h"

namespace scrivlane::network {

void register_network_commands(CommandTable& table, std::shared_ptr<NetworkState> state) {
  table.add<ReportArgs>("report_event", RunOn::Task,
                        [state](const CommandContext&, ReportArgs args, ReplyFn reply) {
                          report_event(*state, shared_http_client(), std::move(args), std::move(reply));
                        });
  table.add<ConsentArgs>("report_consent", RunOn::Inline,
                         [state](const CommandContext&, ConsentArgs args, ReplyFn reply) {
                           set_report_consent(*state, args);
                           reply(null_reply());
                         });
  table.add<NoArgs>("check_update", RunOn::Task, [state](const CommandContext&, NoArgs, ReplyFn reply) {
    check_update(shared_http_client(), state->endpoints.update, kUpdateTimeout, std::move(reply));
  });
}

}  // namespace scrivlane::network
