// The port listing of pcport/listing.h: what each machine finds on this computer, in the
// order of the table of machines.
#include "pcport/listing.h"

#include "backends.h"

namespace pcport {

PortListing list_ports(const EnvLookup& getenv) {
  auto parsed = parse_settings(getenv);
  if (auto* error = std::get_if<std::string>(&parsed))
    return {.text = {}, .problems = {*error}, .status = 2};
  const Settings& settings = std::get<Settings>(parsed);
  // The chosen machine's findings decide the problems and the status; a machine that stands
  // on nothing of this computer (the simulated PC) leaves them to the first that lists.
  const Backend* deciding = &backend(settings.machine);
  if (deciding->list == nullptr) {
    for (const BackendRow& row : backends()) {
      if (row.backend->list == nullptr) continue;
      deciding = row.backend;
      break;
    }
  }
  PortListing listing;
  for (const BackendRow& row : backends()) {
    if (row.backend->list == nullptr) continue;
    PortListing part = row.backend->list(settings, row.kind == settings.machine);
    listing.text += part.text;
    if (row.backend != deciding) continue;
    listing.problems = std::move(part.problems);
    listing.status = part.status;
  }
  return listing;
}

}  // namespace pcport
