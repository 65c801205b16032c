// scrivlane-import FILE...: takes the files in as if they were dropped on the window, against the
// workspace that the usual settings resolve (HOME and the XDG folders decide), with the same sorting
// and the same worker. Prints every event as one JSON line, {"event": "<name>", "payload": <payload>},
// in the order emitted; log lines go to standard error. Exits once the worker has handled every job.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/import/drop.h"
#include "app/import/import_queue.h"
#include "base/json_writer.h"
#include "base/log.h"

int main(int argc, char** argv) {
  using namespace scrivlane;
  if (argc < 2) {
    std::fprintf(stderr, "usage: scrivlane-import FILE...\n");
    return 2;
  }
  const char* filter = std::getenv(log::kFilterVariable);
  (void)log::install(std::make_unique<log::Logger>(log::parse_filter(filter ? filter : "", log::Level::Info), false, UniqueFd()));

  auto output = std::make_shared<std::mutex>();
  const EventSink emit = [output](std::string_view event, std::string_view payload) {
    std::string line;
    json::Writer(line).begin_object().key("event").string(event).key("payload").raw(payload).end_object();
    line += '\n';
    const std::lock_guard lock(*output);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  };
  auto queue = std::make_shared<imports::ImportQueue>();
  std::thread worker = imports::spawn_import_worker(emit, queue);
  {
    const imports::ImportSender sender(queue);
    imports::on_drag_drop(emit, sender, std::vector<std::string>(argv + 1, argv + argc));
  }
  worker.join();
  return 0;
}
